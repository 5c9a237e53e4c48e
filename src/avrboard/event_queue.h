// Timed actions on the emulated board's clock (AVR cycles), run from one simavr
// cycle timer so that any number of them can be pending.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

#include <sim_avr.h>

namespace korvane::avrboard {

class EventQueue {
 public:
  explicit EventQueue(avr_t* avr) : avr_(avr) {}
  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  uint64_t now() const { return avr_->cycle; }
  // Runs action when the AVR's cycle counter reaches cycle (at once if it has).
  void at(uint64_t cycle, std::function<void()> action);

 private:
  static avr_cycle_count_t fire(avr_t* avr, avr_cycle_count_t when, void* param);
  void arm();

  avr_t* avr_;
  std::multimap<uint64_t, std::function<void()>> actions_;
  bool firing_ = false;
};

}  // namespace korvane::avrboard
