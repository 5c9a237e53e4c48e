// korvane-bench's measures, one family of rows per source file; main() picks them with
// --only. Each adds its rows to the bench and returns false when a check failed.
#pragma once

#include "bench.h"
#include "window.h"

namespace korvane::bench {

// window_rows.cpp
// 1. Whole-memory read of a 9386 through the window, no added delay, against the raw
// client.
bool wholeMemoryRead(Bench& bench, Program& program, Board& board);
// 2. Programming a 9386 from a file (2048 WRITE, then the 2048-READ read-back), against
// the raw client; and row 6, the memory of the process during the first counted run.
bool programming(Bench& bench, Program& program, Board& board);

// paced_rows.cpp
// 3. and 4. The same read and programming at 9600 baud, against the line's own limit.
bool paced(Bench& bench, Program& program, int runs);
// 9. and 9'. A few bytes changed on a 9386 at 9600 baud with 5 ms write cycles: the
// window's "Programmer les modifications" and korvane-cli's write --changed-only.
bool changes(Bench& bench, Program& program);

// grid_memory.cpp
// 5. One RefreshGrid of the shown window, alone and with its repaint; one step of the
// progress bar through the window's handler.
bool gridCost(Bench& bench, Program& program);

// 6. The memory of the process hosting the window around one programming run: the
// peak is reset at begin(), read at end().
class PeakMemory {
 public:
  void begin();
  void end();
  // The row, with the resident size now.
  Row row() const;

 private:
  long rssBeforeKb_ = -1;
  long peakKb_ = -1;
  bool peakReset_ = false;
};

// cli_rows.cpp
// 7. korvane-cli's whole-memory read of a 9386: its board job against the raw client,
// and the whole process beside.
bool commandLineRead(Bench& bench, Board& board);
// 8. Gang mode: a 9356 written and verified at 9600 baud on four boards at once
// against one board alone.
bool gangProgramming(Bench& bench);
// 14. and 15. korvane-cli on a board that answers the probe EE: a peek against the
// same peek with --compat, and a 9386 read against the raw client.
bool probeAnsweredEE(Bench& bench);

// stream_rows.cpp
// 10. to 13. The board's extension against the line's own limit, with the READ and
// WRITE frames at the same speed beside.
bool streamed(Bench& bench);
// 17. Three streamed reads of a 9386 voted on, against one read's line time.
bool repeatedReads(Bench& bench);
// 19. korvane-cli production --count 20 on two 9346 boards at 115200 baud, per chip,
// against a chip's write and read-back on the line.
bool productionLoop(Bench& bench);

// clock_rows.cpp
// 18. SK on the emulated AVR's chip pin at each clock the host may set, in a streamed
// read of a 9386, and the read's time.
bool chipClocks(Bench& bench);

// remote_rows.cpp
// 19. and 19'. A 9386 read at 115200 baud through ser2net on loopback (rfc2217:// and
// socket://) against the same on the pseudo-terminal: streamed, and the three-byte frames.
bool networkPorts(Bench& bench);

// write_plan_rows.cpp
// 16. A blank 9386 written by korvane-cli with an image mostly FF, against the whole
// rewrite of the same image.
bool fewerWrites(Bench& bench);

}  // namespace korvane::bench
