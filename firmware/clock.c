/*
 * Runs Timer1 freely and counts its overflows by interrupt, giving a 32-bit time.
 */
#include "clock.h"

#include <avr/interrupt.h>
#include <avr/io.h>
#include <util/atomic.h>

volatile uint16_t clock_overflows;

ISR(TIMER1_OVF_vect) { clock_overflows++; }

void clock_init(void) {
  TCCR1A = 0;
  TCNT1 = 0;
  TCCR1B = (1 << CS12) | (1 << CS10); /* normal mode, clock / 1024 */
  TIMSK1 = (1 << TOIE1);
}

uint32_t clock_now(void) {
  uint32_t now;
  /* An overflow interrupt between the two reads could pair mismatched halves. */
  ATOMIC_BLOCK(ATOMIC_RESTORESTATE) { now = clock_now_locked(); }
  return now;
}
