#include "clock.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <util/atomic.h>

static volatile uint16_t overflows;

ISR(TIMER1_OVF_vect) { overflows++; }

void clock_init(void) {
  TCCR1A = 0;
  TCNT1 = 0;
  TCCR1B = (1 << CS12) | (1 << CS10); /* normal mode, clock / 1024 */
  TIMSK1 = (1 << TOIE1);
}

uint32_t clock_now_locked(void) {
  uint16_t low = TCNT1;
  uint16_t high = overflows;
  /* An overflow that happened while interrupts were off has not been counted yet;
   * a small counter value tells that it happened before the counter was read. */
  if ((TIFR1 & (1 << TOV1)) && low < 0x8000) high++;
  return ((uint32_t)high << 16) | low;
}

uint32_t clock_now(void) {
  uint32_t now;
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { now = clock_now_locked(); }
  return now;
}
