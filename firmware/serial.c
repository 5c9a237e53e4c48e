#include "serial.h"

#include <avr/interrupt.h>
#include <avr/io.h>

#include "board_link.h"
#include "clock.h"

/* The UART's divider: the nearest UBRR at 16 and at 8 samples per bit (U2X), and
 * whichever of the two comes closer to BOARD_BAUD; at equal error the 16 samples,
 * which tolerate more distortion. At 16 MHz 115200 baud is 117647 (+2.1 %) with
 * U2X against 111111 (-3.5 %) without; 250000, 500000 and 1000000 are exact
 * without. At 57600 the board keeps to 16 samples (UBRR 16, 58824, +2.1 %) even
 * though U2X would come closer (57143, -0.8 %): an Uno's 16U2 divides the same
 * 16 MHz without U2X and makes 58824 too, so both ends then run at the same speed,
 * where they would otherwise be 2.9 % apart. */
#define UBRR_1X ((F_CPU + 8UL * BOARD_BAUD) / (16UL * BOARD_BAUD) - 1UL)
#define UBRR_2X ((F_CPU + 4UL * BOARD_BAUD) / (8UL * BOARD_BAUD) - 1UL)
#define RATE_1X (F_CPU / (16UL * (UBRR_1X + 1UL)))
#define RATE_2X (F_CPU / (8UL * (UBRR_2X + 1UL)))
#define OFF_BY(rate) ((rate) > BOARD_BAUD ? (rate) - BOARD_BAUD : BOARD_BAUD - (rate))
#if BOARD_BAUD != 57600UL && OFF_BY(RATE_2X) < OFF_BY(RATE_1X)
#define USE_U2X 1
#define UBRR_VALUE UBRR_2X
#define RATE_MADE RATE_2X
#else
#define USE_U2X 0
#define UBRR_VALUE UBRR_1X
#define RATE_MADE RATE_1X
#endif
#if UBRR_VALUE > 4095
#error "BOARD_BAUD is too slow for the UART's divider"
#endif
/* A receiver samples each bit in its middle: more than about 3 % off and the last
 * bits of a byte slip. */
#if OFF_BY(RATE_MADE) * 100UL > BOARD_BAUD * 3UL
#error "BOARD_BAUD cannot be made closely enough from F_CPU"
#endif

/* The PC sends one frame and waits for its reply; but during a streamed write it sends
 * a block while the board programs the one before, and at 1000000 baud a byte comes
 * every 160 cycles. The interrupt therefore only stores the byte and its error flags
 * (a time stamp there would cost it a dozen more registers saved), and the queue holds
 * the bursts the main loop falls behind on: two blocks and a request. A power of two,
 * so that the indices wrap with a mask. */
#define QUEUE_SLOTS 128
#define QUEUE_MASK (QUEUE_SLOTS - 1)

static volatile uint8_t queue_byte[QUEUE_SLOTS];
static volatile uint8_t queue_flags[QUEUE_SLOTS];
static volatile uint8_t queue_head; /* next slot to fill */
static volatile uint8_t queue_tail; /* next slot to take */
static volatile uint8_t pending_flags;

ISR(USART_RX_vect) {
  uint8_t status = UCSR0A;
  uint8_t byte = UDR0;
  uint8_t flags = pending_flags;
  if (status & (1 << FE0)) flags |= SERIAL_BYTE_BAD;
  if (status & (1 << DOR0)) flags |= SERIAL_LOST_BEFORE;

  uint8_t head = queue_head;
  uint8_t next = (uint8_t)((head + 1) & QUEUE_MASK);
  if (next == queue_tail) {
    /* Queue full: this byte is lost, and the next one stored says so. */
    pending_flags = SERIAL_LOST_BEFORE;
    return;
  }
  queue_byte[head] = byte;
  queue_flags[head] = flags;
  queue_head = next;
  pending_flags = 0;
}

void serial_init(void) {
  UBRR0H = (uint8_t)(UBRR_VALUE >> 8);
  UBRR0L = (uint8_t)UBRR_VALUE;
#if USE_U2X
  UCSR0A = (1 << U2X0);
#else
  UCSR0A = 0;
#endif
  UCSR0C = (1 << UCSZ01) | (1 << UCSZ00); /* 8N1 */
  UCSR0B = (1 << RXEN0) | (1 << TXEN0) | (1 << RXCIE0);
}

bool serial_take(serial_byte_t* out) {
  cli();
  bool taken = serial_take_locked(out);
  sei();
  return taken;
}

bool serial_take_locked(serial_byte_t* out) {
  uint8_t tail = queue_tail;
  if (tail == queue_head) return false;
  out->byte = queue_byte[tail];
  out->flags = queue_flags[tail];
  /* Taken as it comes whenever the board waits for the line (it sleeps until the
   * interrupt, or polls), so the time it is taken is the time it came, to well
   * within a clock tick. */
  out->time = clock_now_locked();
  queue_tail = (uint8_t)((tail + 1) & QUEUE_MASK);
  return true;
}

void serial_send(uint8_t byte) {
  while (!(UCSR0A & (1 << UDRE0))) {
  }
  UDR0 = byte;
}
