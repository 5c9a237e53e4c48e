// The frame of an instruction for a chip type, built by the protocol's own frame builder:
// as the three bytes the protocol code takes, and as bytes written to a line. Targets
// that include this link korvane_protocol.
#pragma once

#include <QByteArray>
#include <cstdint>

#include "protocol/eeprom_types.h"
#include "protocol/frames.h"

namespace korvane::testing {

// type: an index of protocol::kEepromTypes, 0 for the 9346.
inline protocol::Frame frameFor(protocol::Instruction instruction, int type, int address = 0, uint8_t data = 0) {
  return protocol::buildFrameAt(instruction, protocol::kEepromTypes[type].addressBitCount, address, data);
}

inline QByteArray frameBytes(protocol::Instruction instruction, int type, int address = 0, uint8_t data = 0) {
  const protocol::Frame frame = frameFor(instruction, type, address, data);
  return QByteArray(reinterpret_cast<const char*>(frame.data()), qsizetype(frame.size()));
}

}  // namespace korvane::testing
