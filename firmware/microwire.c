#include "microwire.h"

#include <util/delay.h>

#include "board_pins.h"
#include "clock.h"

const uint8_t mw_address_bits[5] = {7, 9, 9, 11, 11};

/* Bus timing at the board's 5 V, from the 4.5-5.5 V columns of the family's
 * datasheets (Microchip 93C/93LC/93AA, Atmel AT93C, ST M93C), taking the worst of
 * them: SK high and low at least 250 ns, clock at most 2 MHz (1 MHz on the oldest
 * ST parts), DI steady 100 ns before and after the rising edge of SK, CS set up
 * 250 ns before the first rising edge, held 250 ns after the last falling one and
 * low 250 ns between two instructions, and DO valid at most 500 ns after the rising
 * edge of SK (data) or after CS rises (READY/BUSY). The figures below keep every one
 * of these with room to spare: a bit takes 1 us (1 MHz), DO is sampled 500 ns after
 * SK rose, and READY/BUSY 1 us after CS rose. At 16 MHz a cycle is 62.5 ns, and the
 * port writes around each delay only add to it. */
#define T_SETUP_US 0.25  /* DI (or CS) steady before SK rises */
#define T_HIGH_US 0.5    /* SK high; DO is sampled at the end of it */
#define T_LOW_US 0.25    /* SK low after the falling edge, before DI changes */
#define T_CS_LOW_US 0.5  /* CS low between instructions */
#define T_STATUS_US 1.0  /* CS high before READY/BUSY on DO is valid */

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

static uint8_t clock_in_bit(void) {
  _delay_us(T_SETUP_US);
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

bool mw_do_low(void) { return (MW_PIN & MW_DO) == 0; }

uint16_t mw_clock_in(uint8_t count) {
  uint16_t value = 0;
  for (uint8_t i = 0; i < count; i++) value = (uint16_t)((value << 1) | clock_in_bit());
  return value;
}

uint8_t mw_read_data(bool* dummy_seen) {
  /* The dummy 0 came out with the last address bit and needs no clock of its own:
   * the next rising edge of SK already brings D7. */
  *dummy_seen = mw_do_low();
  uint8_t value = (uint8_t)mw_clock_in(8);
  mw_deselect();
  return value;
}

void mw_deselect(void) {
  MW_PORT &= (uint8_t)~(MW_CS | MW_DI);
  _delay_us(T_CS_LOW_US);
}

mw_status_t mw_wait_ready(uint32_t timeout_ticks, void (*meanwhile)(void)) {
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
      if (meanwhile) meanwhile();
    }
  }
  mw_deselect();
  return status;
}
