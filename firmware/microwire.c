#include "microwire.h"

#include <util/delay.h>
#include <util/delay_basic.h>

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

/* The slower clocks a host may set (mw_set_clock): SK high for half the period and low
 * for the other half. Each half is a busy wait of whole 4-cycle loops (_delay_loop_2)
 * with the cycles the bit's own code takes around it counted in: the port writes, DO's
 * sample, the bit loop and the call between two bits. The overheads are those of the
 * faster of the two bit loops (mw_clock_in's), so that no half is ever shorter than
 * asked; the instruction bits of mw_send come a few cycles later. An interrupt of the
 * serial line only makes a half longer. 0 loops: full speed, the delays above alone. */
#define SLOW_HIGH_CYCLES 6  /* SK rising to SK falling, besides the wait */
#define SLOW_LOW_CYCLES 37  /* SK falling to SK rising, besides the wait */
static uint16_t high_loops;
static uint16_t low_loops;

void mw_set_clock(uint16_t khz) {
  if (!khz) {
    high_loops = low_loops = 0;
    return;
  }
  /* Half of a period of 1 / khz ms, in CPU cycles. */
  uint16_t half = (uint16_t)(F_CPU / 2000UL / khz);
  /* At least one loop: _delay_loop_2(0) would wait 65536 of them. At 250 kHz the low
   * half's own code is already longer than the half (2.3 us for 2). */
  high_loops = half > SLOW_HIGH_CYCLES + 4 ? (uint16_t)((half - SLOW_HIGH_CYCLES + 3) / 4) : 1;
  low_loops = half > SLOW_LOW_CYCLES + 4 ? (uint16_t)((half - SLOW_LOW_CYCLES + 3) / 4) : 1;
}

/* One bit at a slow clock: DI set as the low half begins, SK high for a half, DO
 * sampled at its end as at full speed, then SK low for the next bit's first half. */
static uint8_t slow_bit(uint8_t out) {
  if (out)
    MW_PORT |= MW_DI;
  else
    MW_PORT &= (uint8_t)~MW_DI;
  _delay_loop_2(low_loops);
  MW_PORT |= MW_SK;
  _delay_loop_2(high_loops);
  uint8_t in = (MW_PIN & MW_DO) ? 1 : 0;
  MW_PORT &= (uint8_t)~MW_SK;
  /* CS may fall after this bit: it is held past the falling edge as at full speed. */
  _delay_us(T_LOW_US);
  return in;
}

void mw_init(void) {
  MW_PORT &= (uint8_t)~(MW_CS | MW_SK | MW_DI);
  MW_DDR |= MW_CS | MW_SK | MW_DI;
  /* DO is an input without the internal pull-up: the board's external resistor
   * holds it high while the chip does not drive it. */
  MW_DDR &= (uint8_t)~MW_DO;
  MW_PORT &= (uint8_t)~MW_DO;
  mw_set_clock(0);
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

/* The instruction's bits at a slow clock; apart from mw_send, so that full speed keeps
 * its own bit loop, cycle for cycle. */
static void __attribute__((noinline)) slow_send(uint32_t bits, uint8_t count) {
  for (uint32_t mask = 1UL << (count - 1); mask; mask >>= 1) slow_bit((bits & mask) != 0);
}

void mw_send(uint32_t bits, uint8_t count) {
  MW_PORT |= MW_CS;
  _delay_us(T_SETUP_US);
  if (high_loops) {
    slow_send(bits, count);
  } else {
    /* A walking mask: shifting the 32-bit word by a varying count for every bit would
     * cost more than the bit's own clock pulse. */
    for (uint32_t mask = 1UL << (count - 1); mask; mask >>= 1) clock_out((bits & mask) != 0);
  }
  MW_PORT &= (uint8_t)~MW_DI;
}

bool mw_do_low(void) { return (MW_PIN & MW_DO) == 0; }

static uint16_t __attribute__((noinline)) slow_clock_in(uint8_t count) {
  uint16_t value = 0;
  for (uint8_t i = 0; i < count; i++) value = (uint16_t)((value << 1) | slow_bit(0));
  return value;
}

uint16_t mw_clock_in(uint8_t count) {
  if (high_loops) return slow_clock_in(count);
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
