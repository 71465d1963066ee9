// Virtual time of the simulated machine, in 100 ns units since power-on, and what is
// scheduled on it. Items fire in time order; items due at the same time in the order they
// were scheduled.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

namespace sim {

// What an item is, so that a wait can tell the items that could end it.
enum class Scheduled { Timer, Action, Key, Watchdog };

class Clock {
 public:
  using Id = uint64_t;

  uint64_t Now() const { return now_; }
  // A Time already past fires at the next advance, the clock not going back.
  Id Schedule(uint64_t Time, Scheduled Kind, const void *Tag, std::function<void()> Fire);
  void Cancel(Id Item);  // an item that fired or was cancelled already is ignored
  // Time of the earliest item that Wanted accepts.
  std::optional<uint64_t> Next(const std::function<bool(Scheduled, const void *)> &Wanted) const;
  // Fires every item due at or before Time, the clock standing at each one's time, then
  // sets the clock to Time. An item may schedule more.
  void AdvanceTo(uint64_t Time);

 private:
  struct Item {
    Scheduled Kind;
    const void *Tag;
    std::function<void()> Fire;
  };

  uint64_t now_ = 0;
  Id next_ = 1;
  std::map<std::pair<uint64_t, Id>, Item> items_;
  std::unordered_map<Id, uint64_t> times_;
};

}  // namespace sim
