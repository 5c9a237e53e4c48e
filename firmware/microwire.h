/* Bit-banged Microwire bus to a 93x6 EEPROM in eight-bit organisation. */
#ifndef KORVANE_MICROWIRE_H
#define KORVANE_MICROWIRE_H

#include <stdbool.h>
#include <stdint.h>

void mw_init(void);

/* Selects the chip and clocks out the low `count` bits of `bits`, most significant
 * first; the chip stays selected. */
void mw_send(uint32_t bits, uint8_t count);

/* After a READ instruction has been sent: looks at the dummy 0 bit that the chip puts
 * out after the last address bit (dummy_seen is false when DO reads 1 there: nothing
 * drives the line), clocks in the eight data bits and deselects. */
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
 * Deselects. */
mw_status_t mw_wait_ready(uint32_t timeout_ticks);

#endif
