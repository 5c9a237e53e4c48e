/*
 * Maps each pending operation to its own session field, so that marking, clearing and counting are
 * loops over kAllPending through this one mapping.
 */
#include "sequencing/pending.h"

#include "sequencing/session.h"

namespace korvane::sequencing {

int32_t& Session::PendingFlag(Pending operation) {
  switch (operation) {
    case Pending::Read: return ReadPending;
    case Pending::Write: return WritePending;
    case Pending::ReadAll: return ReadAllPending;
    case Pending::Ewen: return EwenPending;
    case Pending::Ewds: return EwdsPending;
    case Pending::Eral: return EralPending;
    case Pending::Erase: return ErasePending;
    case Pending::Wral: return WralPending;
    case Pending::FileWrite: return FileWritePending;
  }
  return ReadPending;  // unreachable
}

int32_t Session::PendingFlag(Pending operation) const {
  // The cast only lets the switch be shared: the flag is returned by value and nothing is written.
  return const_cast<Session*>(this)->PendingFlag(operation);
}

void Session::MarkPending(Pending operation) {
  // With Read outstanding, marking Write leaves Read 0 and Write 1, so two flags are never left
  // set.
  for (Pending p : kAllPending) PendingFlag(p) = (p == operation) ? 1 : 0;
}

void Session::ClearAllPending() {
  for (Pending p : kAllPending) PendingFlag(p) = 0;
}

int Session::PendingCount() const {
  int n = 0;
  // The comparison adds 1 per nonzero flag, whatever its value.
  for (Pending p : kAllPending) n += PendingFlag(p) != 0;
  return n;
}

}  // namespace korvane::sequencing
