/* The serial line to the PC: bytes received by interrupt into a queue, each stamped
 * with the time as it is taken; replies sent by polling. */
#ifndef KORVANE_SERIAL_H
#define KORVANE_SERIAL_H

#include <stdbool.h>
#include <stdint.h>

enum {
  SERIAL_BYTE_BAD = 1 << 0,     /* framing error: the byte itself is garbage */
  SERIAL_LOST_BEFORE = 1 << 1,  /* one or more bytes before this one were lost */
};

typedef struct {
  uint8_t byte;
  uint8_t flags;
  uint32_t time; /* clock ticks when taken from the queue */
} serial_byte_t;

void serial_init(void);
/* Takes the oldest received byte; false when none waits. Call with interrupts off. */
bool serial_take_locked(serial_byte_t* out);
/* The same from normal code, with interrupts on. */
bool serial_take(serial_byte_t* out);
void serial_send(uint8_t byte);

#endif
