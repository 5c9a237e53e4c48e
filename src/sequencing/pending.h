// The nine pending-operation flags: which operation the next reply byte belongs to.
#pragma once

#include <array>
#include <cstdint>

namespace korvane::sequencing {

enum class Pending { Read, Write, ReadAll, Ewen, Ewds, Eral, Erase, Wral, FileWrite };

inline constexpr std::array<Pending, 9> kAllPending{
    Pending::Read, Pending::Write, Pending::ReadAll, Pending::Ewen,     Pending::Ewds,
    Pending::Eral, Pending::Erase, Pending::Wral,    Pending::FileWrite};

// The program-wide flag of an operation.
int32_t& PendingFlag(Pending operation);

// Sets the operation's flag to 1 and the eight others to 0.
void MarkPending(Pending operation);

// All nine flags to 0 (VerifyPending is left alone).
void ClearAllPending();

// How many flags are 1; never more than one.
int PendingCount();

}  // namespace korvane::sequencing
