#include "microwire.h"

#include <util/delay.h>

#include "board_pins.h"
#include "clock.h"

/* Bus timing in microseconds. The slowest 93x6 parts (5 V, older processes) want
 * SK high and low for at least 1 µs each, DI steady 0.4 µs before and after the
 * rising edge of SK, CS low for 1 µs between two instructions, and give DO at most
 * 1 µs after the rising edge of SK (data) or after CS rises (READY/BUSY). Twice
 * those figures still clocks a frame in well under a millisecond, and the PC sends
 * the next frame only once it has the reply. */
#define T_SETUP_US 1  /* DI (or CS) steady before SK rises */
#define T_HIGH_US 2   /* SK high; DO is sampled at the end of it */
#define T_LOW_US 2    /* SK low; DI changes only here */
#define T_CS_LOW_US 2 /* CS low between instructions */
#define T_STATUS_US 2 /* CS high before READY/BUSY on DO is valid */

void mw_init(void) {
  MW_PORT &= (uint8_t)~(MW_CS | MW_SK | MW_DI);
  MW_DDR |= MW_CS | MW_SK | MW_DI;
  /* DO is an input without the internal pull-up: the board's external resistor
   * holds it high while the chip does not drive it. */
  MW_DDR &= (uint8_t)~MW_DO;
  MW_PORT &= (uint8_t)~MW_DO;
}

static void clock_out(uint8_t bit) {
  if (bit)
    MW_PORT |= MW_DI;
  else
    MW_PORT &= (uint8_t)~MW_DI;
  _delay_us(T_SETUP_US);
  MW_PORT |= MW_SK;
  _delay_us(T_HIGH_US);
  MW_PORT &= (uint8_t)~MW_SK;
  _delay_us(T_LOW_US);
}

static uint8_t clock_in(void) {
  MW_PORT |= MW_SK;
  _delay_us(T_HIGH_US);
  uint8_t bit = (MW_PIN & MW_DO) ? 1 : 0;
  MW_PORT &= (uint8_t)~MW_SK;
  _delay_us(T_LOW_US);
  return bit;
}

void mw_send(uint32_t bits, uint8_t count) {
  MW_PORT |= MW_CS;
  _delay_us(T_SETUP_US);
  /* A walking mask: shifting the 32-bit word by a varying count for every bit would
   * cost more than the bit's own clock pulse. */
  for (uint32_t mask = 1UL << (count - 1); mask; mask >>= 1) clock_out((bits & mask) != 0);
  MW_PORT &= (uint8_t)~MW_DI;
}

uint8_t mw_read_data(bool* dummy_seen) {
  /* The dummy 0 came out with the last address bit and needs no clock of its own:
   * the next rising edge of SK already brings D7. It is on DO now; a 1 there is the
   * pull-up, with nothing driving the line. */
  *dummy_seen = (MW_PIN & MW_DO) == 0;
  uint8_t value = 0;
  for (uint8_t i = 0; i < 8; i++) value = (uint8_t)((value << 1) | clock_in());
  mw_deselect();
  return value;
}

void mw_deselect(void) {
  MW_PORT &= (uint8_t)~(MW_CS | MW_DI);
  _delay_us(T_CS_LOW_US);
}

mw_status_t mw_wait_ready(uint32_t timeout_ticks) {
  MW_PORT |= MW_CS;
  _delay_us(T_STATUS_US);
  /* A programming cycle lasts milliseconds, so a chip that took the instruction is
   * still BUSY (DO low) now. DO already high means no cycle runs: the chip ignored
   * the instruction, or nothing drives DO and the pull-up holds it high. */
  mw_status_t status;
  if (MW_PIN & MW_DO) {
    status = MW_NEVER_BUSY;
  } else {
    uint32_t start = clock_now();
    for (;;) {
      if (MW_PIN & MW_DO) {
        status = MW_READY;
        break;
      }
      if (clock_now() - start > timeout_ticks) {
        status = MW_STILL_BUSY;
        break;
      }
    }
  }
  mw_deselect();
  return status;
}
