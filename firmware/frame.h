/* Taking a three-byte frame apart.
 *
 * The frame is a 24-bit number, byte 0 most significant, holding the instruction
 * right-aligned: zeros, the start bit, two opcode bits, the address field of n bits
 * (n = 7, 8, 9, 10, 11 for the 9346, 9356, 9366, 9376, 9386) and, for WRITE and WRAL,
 * eight data bits. The position of the start bit is the only thing that tells the
 * chip type. */
#ifndef KORVANE_FRAME_H
#define KORVANE_FRAME_H

#include <stdbool.h>
#include <stdint.h>

typedef enum {
  INSTR_READ,
  INSTR_WRITE,
  INSTR_ERASE,
  INSTR_EWEN,
  INSTR_EWDS,
  INSTR_ERAL,
  INSTR_WRAL,
} instruction_kind_t;

typedef struct {
  instruction_kind_t kind;
  uint8_t type;        /* 0..4 for 9346 .. 9386 */
  uint8_t opcode;      /* the two opcode bits */
  uint8_t field_bits;  /* n: address bits in the frame */
  uint16_t field;      /* READ, WRITE, ERASE: the address; EWEN, EWDS, ERAL, WRAL:
                        * the two selector bits on top, the n - 2 bits below zero */
  bool has_data;
  uint8_t data;
} instruction_t;

/* False when the three bytes are no instruction of any type. EWEN, EWDS, ERAL and
 * WRAL (opcode 00) are named by the two selector bits at the top of the address
 * field; the chip ignores the bits after them, so a frame is taken whatever they
 * hold (the PC leaves them zero), and the chip is sent them as zeros. */
bool frame_decode(const uint8_t frame[3], instruction_t* out);

#endif
