/* Korvane programmer board: takes three-byte instruction frames from the PC at
 * BOARD_BAUD, clocks each instruction into the 93x6 EEPROM on the Microwire bus and
 * answers every frame with exactly one byte; and the extension's requests, which
 * start with a header frame that is no instruction (extension.h). */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>

#include "board_link.h"
#include "board_pins.h"
#include "clock.h"
#include "extension.h"
#include "frame.h"
#include "microwire.h"
#include "serial.h"

static const uint8_t acknowledgement[] = {
    [INSTR_EWEN] = 1, [INSTR_ERASE] = 2, [INSTR_ERAL] = 3,
    [INSTR_WRITE] = 4, [INSTR_WRAL] = 5, [INSTR_EWDS] = 6,
};

/* Set by a READ whose dummy 0 bit read 1 (nothing drives DO), cleared by a READ that
 * saw it; shown on the LED between frames. */
static bool chip_missing;

/* Runs one instruction on the chip and returns the reply byte for the PC. */
static uint8_t execute(const instruction_t* in) {
  uint8_t m = mw_address_bits[in->type];
  uint8_t extra = (uint8_t)(m - in->field_bits);
  /* Where the chip's extra bit goes: in front of a real address (a leading zero),
   * but after the two selector bits of EWEN, EWDS, ERAL and WRAL, which must stay
   * right behind the opcode (the don't-care bits after them come zero from
   * frame_decode). */
  uint32_t field = in->opcode == 0 ? ((uint32_t)in->field << extra) : in->field;
  uint32_t bits = (1UL << (2 + m)) | ((uint32_t)in->opcode << m) | field;
  uint8_t count = (uint8_t)(3 + m);
  if (in->has_data) {
    bits = (bits << 8) | in->data;
    count += 8;
  }

  mw_send(bits, count);
  switch (in->kind) {
    case INSTR_READ: {
      bool dummy_seen;
      uint8_t value = mw_read_data(&dummy_seen);
      chip_missing = !dummy_seen;
      return value;
    }
    case INSTR_EWEN:
    case INSTR_EWDS:
      mw_deselect();
      return acknowledgement[in->kind];
    default:
      /* WRITE, ERASE, ERAL, WRAL: the programming cycle starts as CS falls; the PC
       * may send the next frame as soon as it has the reply, so answer only once the
       * chip is ready for it. A chip that never shows BUSY did not program anything
       * (write-disabled, too low a supply, or no chip at all): no acknowledgement. */
      mw_deselect();
      switch (mw_wait_ready(CLOCK_MS_TO_TICKS(BOARD_READY_TIMEOUT_MS), 0)) {
        case MW_READY: return acknowledgement[in->kind];
        case MW_NEVER_BUSY: return BOARD_REPLY_NOT_PROGRAMMED;
        default: return BOARD_REPLY_CHIP_BUSY;
      }
  }
}

/* Only the extension's own requests: any other 00 01 C stays three bytes that are no
 * instruction, answered EE at once, as it always was (the clock's too on a board of
 * version 1). */
static bool is_request(uint8_t code) {
  return code == BOARD_EXT_PROBE || code == BOARD_EXT_READ || code == BOARD_EXT_WRITE || code == BOARD_EXT_DETECT ||
         (BOARD_EXT_VERSION >= 2 && code == BOARD_EXT_CLOCK);
}

int main(void) {
  LED_PORT &= (uint8_t)~LED_BIT;
  LED_DDR |= LED_BIT;
  mw_init();
  clock_init();
  serial_init();
  set_sleep_mode(SLEEP_MODE_IDLE);
  sei();

  /* A frame, or an extension's header frame and its six parameter bytes. */
  uint8_t frame[3 + BOARD_EXT_PARAM_BYTES];
  uint8_t received = 0;
  uint8_t wanted = 3;
  uint32_t last_time = 0;
  const uint32_t gap = CLOCK_MS_TO_TICKS(BOARD_FRAME_GAP_MS);

  for (;;) {
    serial_byte_t in;
    cli();
    if (!serial_take_locked(&in)) {
      /* Nothing to do until the next byte: sleep; the receive interrupt wakes us. */
      sleep_enable();
      sei();
      sleep_cpu();
      sleep_disable();
      continue;
    }
    sei();

    /* A frame broken by a lost byte or by a pause on the line is dropped without a
     * reply; whatever comes next starts a new frame. */
    if (in.flags & (SERIAL_BYTE_BAD | SERIAL_LOST_BEFORE)) received = 0;
    if (received > 0 && in.time - last_time > gap) received = 0;
    if (received == 0) wanted = 3;
    if (in.flags & SERIAL_BYTE_BAD) continue;
    frame[received++] = in.byte;
    last_time = in.time;
    /* The header frame of an extension request: its parameters follow, under the same
     * gap rule as the bytes of a frame. The probe has none. */
    bool request = frame[0] == BOARD_EXT_HEADER0 && frame[1] == BOARD_EXT_HEADER1 && is_request(frame[2]);
    if (received == 3 && request && frame[2] != BOARD_EXT_PROBE) wanted = 3 + BOARD_EXT_PARAM_BYTES;
    if (received < wanted) continue;
    received = 0;

    LED_PORT |= LED_BIT;
    if (request) {
      chip_missing = ext_request(frame[2], frame + 3, chip_missing);
    } else {
      instruction_t instruction;
      uint8_t reply = frame_decode(frame, &instruction) ? execute(&instruction) : BOARD_REPLY_BAD_FRAME;
      serial_send(reply);
    }
    if (chip_missing)
      LED_PORT |= LED_BIT;
    else
      LED_PORT &= (uint8_t)~LED_BIT;
  }
}
