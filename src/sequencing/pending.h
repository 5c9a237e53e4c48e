// The nine pending operations: which one the next reply byte belongs to.
#pragma once

#include <array>

namespace korvane::sequencing {

enum class Pending { Read, Write, ReadAll, Ewen, Ewds, Eral, Erase, Wral, FileWrite };

inline constexpr std::array<Pending, 9> kAllPending{
    Pending::Read, Pending::Write, Pending::ReadAll, Pending::Ewen,     Pending::Ewds,
    Pending::Eral, Pending::Erase, Pending::Wral,    Pending::FileWrite};

}  // namespace korvane::sequencing
