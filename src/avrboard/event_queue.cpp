/*
 * Keeps the pending actions sorted by cycle and one simavr timer armed for the earliest. Actions
 * due at the same cycle run in the order they were added.
 */
#include "avrboard/event_queue.h"

#include <sim_cycle_timers.h>

namespace korvane::avrboard {

void EventQueue::at(uint64_t cycle, std::function<void()> action) {
  const bool earliest = actions_.empty() || cycle < actions_.begin()->first;
  actions_.emplace(cycle, std::move(action));
  // While firing, the timer's return value re-arms it for the earliest action.
  if (earliest && !firing_) arm();
}

void EventQueue::arm() {
  const uint64_t next = actions_.begin()->first;
  avr_cycle_timer_register(avr_, next > avr_->cycle ? next - avr_->cycle : 0, &EventQueue::fire, this);
}

avr_cycle_count_t EventQueue::fire(avr_t* avr, avr_cycle_count_t, void* param) {
  auto* self = static_cast<EventQueue*>(param);
  self->firing_ = true;
  while (!self->actions_.empty() && self->actions_.begin()->first <= avr->cycle) {
    // The action is moved out and erased before it runs, so it can call at() itself.
    auto action = std::move(self->actions_.begin()->second);
    self->actions_.erase(self->actions_.begin());
    action();
  }
  self->firing_ = false;
  // To simavr, 0 ends the timer and another value is the absolute cycle of the next call.
  return self->actions_.empty() ? 0 : self->actions_.begin()->first;
}

}  // namespace korvane::avrboard
