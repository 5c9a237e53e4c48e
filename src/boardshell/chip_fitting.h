// What sits in a board's socket (--chip).
#pragma once

namespace korvane::boardshell {

enum class ChipFitting {
  Present,         // a working part
  Absent,          // nothing answers: READ gives FF, nothing is programmed
  WriteProtected,  // reads work, programming is ignored
};

}  // namespace korvane::boardshell
