#include "sequencing/pending.h"

#include "program_state.h"

namespace korvane::sequencing {

int32_t& PendingFlag(Pending operation) {
  switch (operation) {
    case Pending::Read: return state.ReadPending;
    case Pending::Write: return state.WritePending;
    case Pending::ReadAll: return state.ReadAllPending;
    case Pending::Ewen: return state.EwenPending;
    case Pending::Ewds: return state.EwdsPending;
    case Pending::Eral: return state.EralPending;
    case Pending::Erase: return state.ErasePending;
    case Pending::Wral: return state.WralPending;
    case Pending::FileWrite: return state.FileWritePending;
  }
  return state.ReadPending;  // unreachable
}

void MarkPending(Pending operation) {
  for (Pending p : kAllPending) PendingFlag(p) = (p == operation) ? 1 : 0;
}

void ClearAllPending() {
  for (Pending p : kAllPending) PendingFlag(p) = 0;
}

int PendingCount() {
  int n = 0;
  for (Pending p : kAllPending) n += PendingFlag(p) != 0;
  return n;
}

}  // namespace korvane::sequencing
