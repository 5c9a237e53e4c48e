// Building and sending instruction frames from the program-wide state: the address in
// AddressBits, the selected type, and CommandFrame, which keeps the last frame sent.
#pragma once

#include <cstdint>

#include "protocol/frames.h"
#include "protocol/serial_link.h"

namespace korvane::protocol {

// Sets the selected type and the address width and highest address that go with it;
// a SequencePosition beyond the new highest address goes back to 0.
void SelectEepromType(int type);

// Rewrites AddressBits[0 .. AddressBitCount-1] from an address within 0..MaxAddress.
void DecomposeAddress(int32_t address);

// Builds the frame of an instruction for the selected type into CommandFrame, taking
// the address from AddressBits.
void BuildCommandFrame(Instruction instruction, uint8_t data = 0);

// Writes the three bytes of CommandFrame to the port in one write, byte 0 first.
void WriteCommandFrame(SerialLink& port);

// Decompose, build and write a READ, or a WRITE of value at address.
void SendReadFrame(SerialLink& port, int32_t address);
void SendWriteFrame(SerialLink& port, int32_t address, int32_t value);

}  // namespace korvane::protocol
