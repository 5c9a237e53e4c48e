/* A free-running time base of 64 µs ticks (Timer1, clock / 1024), 32 bits wide:
 * enough to time gaps on the line and the chip's programming cycle. */
#ifndef KORVANE_CLOCK_H
#define KORVANE_CLOCK_H

#include <stdint.h>

#define CLOCK_TICK_US 64UL
#define CLOCK_MS_TO_TICKS(ms) (((ms) * 1000UL + CLOCK_TICK_US - 1) / CLOCK_TICK_US)

#include <avr/io.h>

void clock_init(void);

/* Timer1 overflows so far: the upper half of the time. */
extern volatile uint16_t clock_overflows;

/* Current time; call with interrupts disabled (from an ISR or an atomic block). Inline:
 * the serial receive interrupt takes it for every byte, and a call from an interrupt
 * would cost it every scratch register saved, too much at 1000000 baud. */
static inline uint32_t clock_now_locked(void) {
  uint16_t low = TCNT1;
  uint16_t high = clock_overflows;
  /* An overflow that happened while interrupts were off has not been counted yet;
   * a small counter value tells that it happened before the counter was read. */
  if ((TIFR1 & (1 << TOV1)) && low < 0x8000) high++;
  return ((uint32_t)high << 16) | low;
}
/* Current time from normal code. */
uint32_t clock_now(void);

#endif
