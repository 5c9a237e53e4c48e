/*
 * Finds the highest set bit of the 24-bit frame, reads the opcode just below it and derives the
 * field width, and from that the chip type, from the bits that remain.
 */
#include "frame.h"

bool frame_decode(const uint8_t frame[3], instruction_t* out) {
  uint32_t f = ((uint32_t)frame[0] << 16) | ((uint32_t)frame[1] << 8) | frame[2];
  /* With no bit set, the probe loop below would never end. */
  if (f == 0) return false;

  int8_t start = 23;
  for (uint32_t probe = f; !(probe & (1UL << 23)); probe <<= 1) start--;
  /* The shortest instruction (9346 without data) is 10 bits long. */
  if (start < 9) return false;

  uint8_t opcode = (uint8_t)((f >> (start - 2)) & 3);
  uint8_t selector = (uint8_t)((f >> (start - 4)) & 3); /* meaningful for opcode 00 */
  bool has_data = opcode == 1 || (opcode == 0 && selector == 1);
  /* A 9346 READ starts at bit 9, so n = 9 - 2 = 7; its WRITE starts at bit 17, so n = 17 - 2 - 8 =
     7. */
  int8_t n = (int8_t)(start - 2 - (has_data ? 8 : 0));
  if (n < 7 || n > 11) return false;

  uint16_t field = (uint16_t)((f >> (has_data ? 8 : 0)) & ((1UL << n) - 1));
  instruction_kind_t kind;
  switch (opcode) {
    case 2: kind = INSTR_READ; break;
    case 1: kind = INSTR_WRITE; break;
    case 3: kind = INSTR_ERASE; break;
    default:
      field = (uint16_t)((uint16_t)selector << (n - 2));
      switch (selector) {
        case 3: kind = INSTR_EWEN; break;
        case 0: kind = INSTR_EWDS; break;
        case 2: kind = INSTR_ERAL; break;
        default: kind = INSTR_WRAL; break;
      }
  }

  out->kind = kind;
  out->type = (uint8_t)(n - 7);
  out->opcode = opcode;
  out->field_bits = (uint8_t)n;
  out->field = field;
  out->has_data = has_data;
  out->data = has_data ? (uint8_t)f : 0;
  return true;
}
