/* Bit-banged Microwire bus to a 93x6 EEPROM in eight-bit organisation. */
#ifndef KORVANE_MICROWIRE_H
#define KORVANE_MICROWIRE_H

#include <stdbool.h>
#include <stdint.h>

void mw_init(void);

/* Selects the chip and clocks out the low `count` bits of `bits`, most significant
 * first; the chip stays selected. */
void mw_send(uint32_t bits, uint8_t count);

/* After a READ instruction has been sent: skips the dummy 0 bit that the chip puts
 * out after the last address bit, clocks in the eight data bits and deselects. */
uint8_t mw_read_data(void);

/* Deselects the chip; for EWEN and EWDS this ends the instruction, for WRITE, ERASE,
 * ERAL and WRAL it starts the self-timed programming cycle. */
void mw_deselect(void);

/* Selects the chip again and watches its READY/BUSY signal on DO until the chip
 * reports ready or timeout_ticks clock ticks pass; deselects. True when ready. */
bool mw_wait_ready(uint32_t timeout_ticks);

#endif
