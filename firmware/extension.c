#include "extension.h"

#include <util/crc16.h>

#include "board_link.h"
#include "clock.h"
#include "microwire.h"
#include "serial.h"

/* What a read or write request addresses: the part, its organisation, and the range
 * in units of its organisation (bytes, or sixteen-bit words). */
typedef struct {
  uint8_t address_bits;
  uint8_t data_bits; /* 8 or 16 */
  uint16_t first;
  uint16_t count;
} target_t;

/* CRC-16/CCITT-FALSE: polynomial 1021, not reflected, from FFFF. */
#define CRC_START 0xFFFF

static void send_with_crc(uint8_t byte, uint16_t* crc) {
  serial_send(byte);
  *crc = _crc_xmodem_update(*crc, byte);
}

static bool take_target(const uint8_t p[6], target_t* t) {
  uint8_t type = p[0] & (uint8_t)~BOARD_EXT_ORG16;
  if (type > 4) return false;
  bool org16 = (p[0] & BOARD_EXT_ORG16) != 0;
  t->address_bits = (uint8_t)(mw_address_bits[type] - (org16 ? 1 : 0));
  t->data_bits = org16 ? 16 : 8;
  uint16_t units = (uint16_t)((128u << type) >> (org16 ? 1 : 0));
  t->first = (uint16_t)((p[1] << 8) | p[2]);
  t->count = (uint16_t)((p[3] << 8) | p[4]);
  return t->count != 0 && t->first < units && t->count <= units - t->first;
}

/* One READ instruction; the unit at `address`. */
static uint16_t read_unit(uint8_t address_bits, uint8_t data_bits, uint16_t address, bool* dummy_seen) {
  mw_send(mw_instruction(MW_OP_READ, address_bits, address), (uint8_t)(3 + address_bits));
  *dummy_seen = mw_do_low();
  uint16_t value = mw_clock_in(data_bits);
  mw_deselect();
  return value;
}

static void refuse(void) {
  serial_send(BOARD_EXT_REPLY_ERROR);
  serial_send(BOARD_EXT_ERROR_REQUEST);
}

static void probe(void) {
  uint16_t crc = CRC_START;
  serial_send(BOARD_EXT_REPLY_INFO);
  send_with_crc(BOARD_EXT_SIGNATURE0, &crc);
  send_with_crc(BOARD_EXT_SIGNATURE1, &crc);
  send_with_crc(BOARD_EXT_VERSION, &crc);
  for (int8_t shift = 24; shift >= 0; shift -= 8) send_with_crc((uint8_t)(BOARD_BAUD >> shift), &crc);
  uint8_t can = BOARD_EXT_CAN_READ | BOARD_EXT_CAN_WRITE | BOARD_EXT_CAN_DETECT | BOARD_EXT_CAN_ORG16 |
                BOARD_EXT_CAN_SEQUENTIAL;
#if BOARD_EXT_VERSION >= 2
  can |= BOARD_EXT_CAN_CLOCK;
#endif
  send_with_crc(can, &crc);
  send_with_crc(BOARD_EXT_BLOCK_BYTES, &crc);
  serial_send((uint8_t)(crc >> 8));
  serial_send((uint8_t)crc);
}

/* --- Streamed read ------------------------------------------------------------------ */

/* Returns whether the chip drove its dummy 0 before every address read. */
static bool streamed_read(const target_t* t, bool sequential) {
  const uint8_t unit_bytes = (uint8_t)(t->data_bits / 8);
  const uint8_t block_units = (uint8_t)(BOARD_EXT_BLOCK_BYTES / unit_bytes);
  bool every_dummy = true;
  bool selected = false; /* sequential: the one READ instruction is under way */
  uint16_t address = t->first;
  uint16_t left = t->count;
  while (left > 0) {
    uint8_t units = left < block_units ? (uint8_t)left : block_units;
    uint16_t crc = CRC_START;
    serial_send(BOARD_EXT_REPLY_BLOCK);
    send_with_crc((uint8_t)(address >> 8), &crc);
    send_with_crc((uint8_t)address, &crc);
    send_with_crc((uint8_t)(units * unit_bytes), &crc);
    /* Each unit goes out as soon as it is read, so that the chip's clocking overlaps
     * the line; the check value follows the bytes as they leave. */
    for (uint8_t i = 0; i < units; i++, address++) {
      uint16_t value;
      bool dummy_seen = true;
      if (!sequential) {
        value = read_unit(t->address_bits, t->data_bits, address, &dummy_seen);
      } else {
        if (!selected) {
          mw_send(mw_instruction(MW_OP_READ, t->address_bits, address), (uint8_t)(3 + t->address_bits));
          dummy_seen = mw_do_low();
          selected = true;
        }
        /* Past the last data bit of one address the part shifts out the next one's,
         * with no dummy bit in between. */
        value = mw_clock_in(t->data_bits);
      }
      if (!dummy_seen) every_dummy = false;
      if (unit_bytes == 2) send_with_crc((uint8_t)(value >> 8), &crc);
      send_with_crc((uint8_t)value, &crc);
    }
    serial_send((uint8_t)(crc >> 8));
    serial_send((uint8_t)crc);
    left = (uint16_t)(left - units);
  }
  if (selected) mw_deselect();
  serial_send(BOARD_EXT_REPLY_END);
  serial_send(every_dummy ? 0 : 1);
  return every_dummy;
}

/* --- Streamed write ----------------------------------------------------------------- */

/* The host may send block k+1 while block k is programmed, never more: two buffers,
 * one being programmed, the other being received. */
typedef enum { BLOCK_FREE, BLOCK_FILLING, BLOCK_READY } block_state_t;
typedef struct {
  block_state_t state;
  bool bad; /* its CRC did not check, or its length cannot be right */
  uint8_t length;
  uint8_t data[BOARD_EXT_BLOCK_BYTES];
} block_t;

static block_t blocks[2];

/* The receiving side, fed by rx_pump() between the programming cycles. */
static struct {
  uint8_t block;        /* the buffer being received into */
  uint8_t stage;        /* what the next byte is */
  uint8_t got;          /* data bytes of the block so far */
  uint16_t crc;
  uint16_t crc_sent;
  uint16_t bytes_left;  /* data bytes the write still expects after this block */
  uint16_t next_unit;   /* the address of the next data byte (or word) to come */
  uint8_t unit_bytes;
  bool stopped;         /* every block taken, or one too bad to go on with */
  uint32_t last_byte;   /* when the last byte came (or the wait began) */
} rx;

enum { STAGE_LENGTH, STAGE_DATA, STAGE_CRC_HIGH, STAGE_CRC_LOW };

static void note_byte_time(uint32_t time) {
  if ((int32_t)(time - rx.last_byte) > 0) rx.last_byte = time;
}

static void rx_pump(void) {
  while (!rx.stopped) {
    block_t* b = &blocks[rx.block];
    /* Both buffers full: what comes next stays in the UART's queue for now. */
    if (b->state == BLOCK_READY) return;
    serial_byte_t in;
    if (!serial_take(&in)) return;
    note_byte_time(in.time);
    if (in.flags) b->bad = true;
    switch (rx.stage) {
      case STAGE_LENGTH:
        b->state = BLOCK_FILLING;
        b->length = in.byte;
        b->bad = in.flags != 0;
        rx.got = 0;
        rx.crc = _crc_xmodem_update(CRC_START, in.byte);
        if (in.byte == 0 || in.byte > BOARD_EXT_BLOCK_BYTES || (in.byte & (rx.unit_bytes - 1)) != 0 ||
            in.byte > rx.bytes_left) {
          /* No way to tell where such a block ends: answered EC, and the rest of the
           * write is dropped. */
          b->bad = true;
          b->state = BLOCK_READY;
          rx.stopped = true;
          return;
        }
        rx.stage = STAGE_DATA;
        break;
      case STAGE_DATA:
        b->data[rx.got++] = in.byte;
        rx.crc = _crc_xmodem_update(rx.crc, in.byte);
        if ((rx.got & (rx.unit_bytes - 1)) == 0) rx.next_unit++;
        if (rx.got == b->length) rx.stage = STAGE_CRC_HIGH;
        break;
      case STAGE_CRC_HIGH:
        rx.crc_sent = (uint16_t)(in.byte << 8);
        rx.stage = STAGE_CRC_LOW;
        break;
      default:
        rx.crc_sent |= in.byte;
        if (rx.crc_sent != rx.crc) b->bad = true;
        b->state = BLOCK_READY;
        rx.bytes_left = (uint16_t)(rx.bytes_left - b->length);
        rx.stage = STAGE_LENGTH;
        rx.block ^= 1;
        /* The bytes after the last block are frames again, for the main loop. */
        if (rx.bytes_left == 0) rx.stopped = true;
        break;
    }
  }
}

static void answer_block(uint8_t status, uint16_t address) {
  serial_send(BOARD_EXT_REPLY_WRITTEN);
  serial_send(status);
  serial_send((uint8_t)(address >> 8));
  serial_send((uint8_t)address);
}

/* After a failed write: whatever the host still sends of it is dropped, until the line
 * has been quiet for the frame gap. */
static void drop_until_quiet(void) {
  const uint32_t gap = CLOCK_MS_TO_TICKS(BOARD_FRAME_GAP_MS);
  uint32_t quiet_since = clock_now();
  for (;;) {
    serial_byte_t in;
    if (serial_take(&in)) {
      if ((int32_t)(in.time - quiet_since) > 0) quiet_since = in.time;
    } else if (clock_now() - quiet_since > gap) {
      return;
    }
  }
}

/* EWEN (selector 11) or EWDS (selector 00) at the part's own address width. */
static void write_enable(const target_t* t, uint8_t selector) {
  mw_send(mw_instruction(0, t->address_bits, (uint16_t)((uint16_t)selector << (t->address_bits - 2))),
          (uint8_t)(3 + t->address_bits));
  mw_deselect();
}

static void streamed_write_blocks(const target_t* t);

static void streamed_write(const target_t* t) {
  /* The three-byte EWEN and EWDS frames clock the eight-bit address widths, one bit
   * too many for a part in sixteen-bit organisation: for such a part the board sends
   * them itself, around the write. */
  bool org16 = t->data_bits == 16;
  if (org16) write_enable(t, 3);
  streamed_write_blocks(t);
  if (org16) write_enable(t, 0);
}

static void streamed_write_blocks(const target_t* t) {
  const uint8_t unit_bytes = (uint8_t)(t->data_bits / 8);
  const uint32_t idle_limit = CLOCK_MS_TO_TICKS(BOARD_EXT_WRITE_IDLE_MS);
  const uint32_t ready_limit = CLOCK_MS_TO_TICKS(BOARD_READY_TIMEOUT_MS);
  blocks[0].state = blocks[1].state = BLOCK_FREE;
  rx.block = 0;
  rx.stage = STAGE_LENGTH;
  rx.bytes_left = (uint16_t)(t->count * unit_bytes);
  rx.next_unit = t->first;
  rx.unit_bytes = unit_bytes;
  rx.stopped = false;
  rx.last_byte = clock_now();

  uint16_t address = t->first;
  uint8_t current = 0;
  for (;;) {
    block_t* b = &blocks[current];
    if (b->state != BLOCK_READY) {
      /* Waiting for the host: the silence counts from its last byte, or from now if
       * it was waiting for the previous block's answer. */
      note_byte_time(clock_now());
      while (b->state != BLOCK_READY) {
        rx_pump();
        if (b->state != BLOCK_READY && clock_now() - rx.last_byte > idle_limit) {
          answer_block(BOARD_EXT_WRITE_IDLE, rx.next_unit);
          goto failed;
        }
      }
    }
    if (b->bad) {
      answer_block(BOARD_EXT_WRITE_CRC, address);
      goto failed;
    }
    for (uint8_t i = 0; i < b->length; i += unit_bytes, address++) {
      uint16_t value = unit_bytes == 2 ? (uint16_t)((b->data[i] << 8) | b->data[i + 1]) : b->data[i];
      mw_send((mw_instruction(MW_OP_WRITE, t->address_bits, address) << t->data_bits) | value,
              (uint8_t)(3 + t->address_bits + t->data_bits));
      mw_deselect();
      switch (mw_wait_ready(ready_limit, rx_pump)) {
        case MW_READY: break;
        case MW_NEVER_BUSY: answer_block(BOARD_REPLY_NOT_PROGRAMMED, address); goto failed;
        default: answer_block(BOARD_REPLY_CHIP_BUSY, address); goto failed;
      }
    }
    /* Free the buffer before answering: the answer lets the host send the block after
     * next into it. */
    b->state = BLOCK_FREE;
    current ^= 1;
    answer_block(BOARD_EXT_WRITE_OK, address);
    if (address == t->first + t->count) return;
  }
failed:
  drop_until_quiet();
}

/* --- Chip detection ----------------------------------------------------------------- */

/* At most this many address bits are clocked while waiting for the dummy 0. */
#define DETECT_MAX_BITS 12

/* Whether the upper half of `type` reads exactly as its lower half. */
static bool halves_alike(uint8_t type, bool org16) {
  uint8_t address_bits = (uint8_t)(mw_address_bits[type] - (org16 ? 1 : 0));
  uint8_t data_bits = org16 ? 16 : 8;
  uint16_t half = (uint16_t)((64u << type) >> (org16 ? 1 : 0));
  bool dummy_seen;
  for (uint16_t a = 0; a < half; a++)
    if (read_unit(address_bits, data_bits, a, &dummy_seen) !=
        read_unit(address_bits, data_bits, (uint16_t)(a + half), &dummy_seen))
      return false;
  return true;
}

/* Returns whether something drove DO. */
static bool detect(void) {
  /* Start bit and READ opcode, then address bits of zero one at a time, until the
   * chip drives its dummy 0 after what it takes as its last address bit. */
  mw_send(0x6, 3);
  uint8_t bits = 0;
  bool seen = false;
  while (bits < DETECT_MAX_BITS && !seen) {
    mw_send(0, 1);
    bits++;
    seen = mw_do_low();
  }
  /* An odd count is a part in eight-bit organisation, an even one sixteen-bit: read
   * that address's data to the end, so the instruction ends where the part expects. */
  if (seen) mw_clock_in(bits % 2 ? 8 : 16);
  mw_deselect();

  uint8_t status = BOARD_EXT_DETECT_ODD, small = 0xFF, large = 0xFF;
  bool org16 = bits % 2 == 0;
  uint8_t eight = (uint8_t)(bits + (org16 ? 1 : 0)); /* the same part's x8 width */
  if (!seen) {
    status = BOARD_EXT_DETECT_NONE;
  } else if (eight == 7) {
    status = BOARD_EXT_DETECT_ONE;
    small = 0;
  } else if (eight == 9 || eight == 11) {
    uint8_t pair = eight == 9 ? 1 : 3; /* 9356/9366, 9376/9386 */
    if (halves_alike((uint8_t)(pair + 1), org16)) {
      status = BOARD_EXT_DETECT_TWO;
      small = pair;
      large = (uint8_t)(pair + 1);
    } else {
      status = BOARD_EXT_DETECT_ONE;
      small = (uint8_t)(pair + 1);
    }
  }
  if (org16) {
    if (small != 0xFF) small |= BOARD_EXT_ORG16;
    if (large != 0xFF) large |= BOARD_EXT_ORG16;
  }
  serial_send(BOARD_EXT_REPLY_DETECTED);
  serial_send(status);
  serial_send(bits);
  serial_send(small);
  serial_send(large);
  return seen;
}

bool ext_request(uint8_t request, const uint8_t params[6], bool chip_missing) {
  target_t target;
  switch (request) {
    case BOARD_EXT_PROBE:
      probe();
      return chip_missing;
    case BOARD_EXT_READ:
      if (!take_target(params, &target) || (params[5] & (uint8_t)~BOARD_EXT_SEQUENTIAL)) break;
      return !streamed_read(&target, params[5] & BOARD_EXT_SEQUENTIAL);
    case BOARD_EXT_WRITE:
      if (!take_target(params, &target) || params[5] != 0) {
        /* The host may already be sending the blocks: they must not be taken as
         * frames. */
        refuse();
        drop_until_quiet();
        return chip_missing;
      }
      streamed_write(&target);
      return chip_missing;
    case BOARD_EXT_DETECT:
      for (uint8_t i = 0; i < 6; i++)
        if (params[i] != 0) goto refused;
      return !detect();
#if BOARD_EXT_VERSION >= 2
    case BOARD_EXT_CLOCK: {
      uint16_t khz = (uint16_t)((params[0] << 8) | params[1]);
      if (khz != BOARD_EXT_CLOCK_FULL && khz != BOARD_EXT_CLOCK_250 && khz != BOARD_EXT_CLOCK_50 &&
          khz != BOARD_EXT_CLOCK_10)
        break;
      for (uint8_t i = 2; i < 6; i++)
        if (params[i] != 0) goto refused;
      mw_set_clock(khz);
      serial_send(BOARD_EXT_REPLY_CLOCK);
      serial_send(params[0]);
      serial_send(params[1]);
      return chip_missing;
    }
#endif
  }
refused:
  refuse();
  return chip_missing;
}
