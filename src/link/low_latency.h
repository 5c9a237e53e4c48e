// Low-latency mode of a serial driver (Linux).
//
// Many USB-serial adapters hand received bytes to the host only when their buffer fills
// or a latency timer expires, up to 16 ms later. With one frame in flight at a time, that
// wait would be added to every round trip. Drivers that support it (ftdi_sio sets its
// latency timer to 1 ms, 8250 UARTs push each byte at once) take the ASYNC_LOW_LATENCY
// flag through TIOCSSERIAL; pseudo-terminals and many others refuse TIOCGSERIAL, and then
// nothing changes.
#pragma once

namespace korvane::link {

enum class LowLatency {
  Unsupported,  // the driver has no such setting (or refused it)
  AlreadyOn,    // it was on before we asked
  Enabled,      // we turned it on
};

// Asks the driver behind the tty descriptor fd for low-latency mode.
LowLatency requestLowLatency(int fd);

// Turns low-latency mode off again, where requestLowLatency turned it on. Best effort:
// a device that has gone away is simply left.
void releaseLowLatency(int fd);

// Whether the driver behind fd is in low-latency mode (false where it cannot tell).
bool lowLatencyOn(int fd);

}  // namespace korvane::link
