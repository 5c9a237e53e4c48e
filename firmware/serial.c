#include "serial.h"

#include <avr/interrupt.h>
#include <avr/io.h>

#include "board_link.h"
#include "clock.h"

#define BAUD BOARD_BAUD
#include <util/setbaud.h>

/* The PC sends one frame and waits for its reply, so a few frames of room is plenty;
 * the rest guards against a PC that does not wait. */
#define QUEUE_SLOTS 16

static volatile serial_byte_t queue[QUEUE_SLOTS];
static volatile uint8_t queue_head; /* next slot to fill */
static volatile uint8_t queue_tail; /* next slot to take */
static volatile uint8_t pending_flags;

ISR(USART_RX_vect) {
  uint8_t status = UCSR0A;
  uint8_t byte = UDR0;
  uint8_t flags = pending_flags;
  if (status & (1 << FE0)) flags |= SERIAL_BYTE_BAD;
  if (status & (1 << DOR0)) flags |= SERIAL_LOST_BEFORE;

  uint8_t next = (uint8_t)((queue_head + 1) % QUEUE_SLOTS);
  if (next == queue_tail) {
    /* Queue full: this byte is lost, and the next one stored says so. */
    pending_flags = SERIAL_LOST_BEFORE;
    return;
  }
  queue[queue_head].byte = byte;
  queue[queue_head].flags = flags;
  queue[queue_head].time = clock_now_locked();
  queue_head = next;
  pending_flags = 0;
}

void serial_init(void) {
  UBRR0H = UBRRH_VALUE;
  UBRR0L = UBRRL_VALUE;
#if USE_2X
  UCSR0A = (1 << U2X0);
#else
  UCSR0A = 0;
#endif
  UCSR0C = (1 << UCSZ01) | (1 << UCSZ00); /* 8N1 */
  UCSR0B = (1 << RXEN0) | (1 << TXEN0) | (1 << RXCIE0);
}

bool serial_take_locked(serial_byte_t* out) {
  if (queue_tail == queue_head) return false;
  out->byte = queue[queue_tail].byte;
  out->flags = queue[queue_tail].flags;
  out->time = queue[queue_tail].time;
  queue_tail = (uint8_t)((queue_tail + 1) % QUEUE_SLOTS);
  return true;
}

void serial_send(uint8_t byte) {
  while (!(UCSR0A & (1 << UDRE0))) {
  }
  UDR0 = byte;
}
