/* Bit-banged Microwire bus to a 93x6 EEPROM, in eight- or sixteen-bit organisation. */
#ifndef KORVANE_MICROWIRE_H
#define KORVANE_MICROWIRE_H

#include <stdbool.h>
#include <stdint.h>

/* Address bits that the real parts take in eight-bit organisation, by type 0..4
 * (9346 .. 9386); in sixteen-bit organisation one fewer. The 9356 and the 9376 take
 * one more than their size needs: the extra top bit is a don't-care, but the chip
 * still counts it. */
extern const uint8_t mw_address_bits[5];

/* Opcodes of READ, WRITE and ERASE. */
#define MW_OP_WRITE 1
#define MW_OP_READ 2

/* The instruction's bits, right-aligned: start bit, opcode, then the address in
 * `address_bits` bits (leading zeros fill the don't-care bit). */
static inline uint32_t mw_instruction(uint8_t opcode, uint8_t address_bits, uint16_t address) {
  return (1UL << (2 + address_bits)) | ((uint32_t)opcode << address_bits) | address;
}

/* Starts at full speed. */
void mw_init(void);

/* The clock of every instruction from now on, in kHz (250, 50 or 10); 0 for full
 * speed. */
void mw_set_clock(uint16_t khz);

/* Selects the chip (if it is not already) and clocks out the low `count` bits of
 * `bits`, most significant first; the chip stays selected. */
void mw_send(uint32_t bits, uint8_t count);

/* Whether DO is low now: after the last address bit of a READ, the chip's dummy 0.
 * A 1 there is the pull-up, with nothing driving the line. */
bool mw_do_low(void);

/* Clocks in `count` (at most 16) data bits, most significant first; the chip stays
 * selected, so that a part that reads sequentially goes on with the next address. */
uint16_t mw_clock_in(uint8_t count);

/* After a READ instruction has been sent: looks at the dummy 0 bit (dummy_seen is
 * false when DO reads 1 there: nothing drives the line), clocks in the eight data
 * bits and deselects. */
uint8_t mw_read_data(bool* dummy_seen);

/* Deselects the chip; for EWEN and EWDS this ends the instruction, for WRITE, ERASE,
 * ERAL and WRAL it starts the self-timed programming cycle. */
void mw_deselect(void);

typedef enum {
  MW_READY,      /* BUSY (DO low) at first, then READY (DO high) */
  MW_NEVER_BUSY, /* DO high from the start: no programming cycle runs */
  MW_STILL_BUSY, /* BUSY still after timeout_ticks */
} mw_status_t;

/* Selects the chip again and watches its READY/BUSY signal on DO: the chip must show
 * BUSY as soon as the status is valid, then READY within timeout_ticks clock ticks.
 * While it waits it calls `meanwhile` (when not NULL) over and over: the serial line
 * goes on delivering bytes during the milliseconds a cycle takes. Deselects. */
mw_status_t mw_wait_ready(uint32_t timeout_ticks, void (*meanwhile)(void));

#endif
