// The reply-driven side of the program: the dispatcher that attributes every arriving
// byte to the pending operation, the whole-memory read and programming from a file.
//
// Sequences never have more than one frame outstanding: each reply is stored or
// checked and the next frame is sent from inside the same arrival event.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/serial_link.h"
#include "sequencing/window_surface.h"

namespace korvane::sequencing {

// Outcome of loading a programming file.
enum class ImageLoad { Loaded, WrongSize, Failed };

// Reads a raw chip image of exactly `size` bytes into `bytes`. The file is opened for
// reading only and its size is found before anything is read; anything that is not a
// regular file (a directory, a device, a pipe) is refused without reading it. The file
// is closed in every case.
ImageLoad LoadImageFile(const std::string& path, int32_t size, uint8_t* bytes);

class Sequencer {
 public:
  Sequencer(protocol::SerialLink& port, WindowSurface& window) : port_(port), window_(window) {}

  // Starts a plain whole-memory read.
  void Button3Click();
  // Asks for a file, loads it and starts programming the chip with it.
  void ButtonWRITEfichierClick();
  // Loads the chosen file and starts programming (everything after the file chooser).
  void StartProgramming(const std::string& path);
  // The arrival event: count bytes are waiting at the port.
  void ComPort1RxChar(int count);

 private:
  void dispatch(int count);
  void acknowledge(int32_t& flag, uint8_t reply, uint8_t expected, const char* caption);
  void readStep(uint8_t byte);
  void writeStep(uint8_t byte);
  void startReadBack();
  void verify();
  void setProgressFromPosition();

  protocol::SerialLink& port_;
  WindowSurface& window_;
};

}  // namespace korvane::sequencing
