/* A free-running time base of 64 µs ticks (Timer1, clock / 1024), 32 bits wide:
 * enough to time gaps on the line and the chip's programming cycle. */
#ifndef KORVANE_CLOCK_H
#define KORVANE_CLOCK_H

#include <stdint.h>

#define CLOCK_TICK_US 64UL
#define CLOCK_MS_TO_TICKS(ms) (((ms) * 1000UL + CLOCK_TICK_US - 1) / CLOCK_TICK_US)

void clock_init(void);
/* Current time; call with interrupts disabled (from an ISR or an atomic block). */
uint32_t clock_now_locked(void);
/* Current time from normal code. */
uint32_t clock_now(void);

#endif
