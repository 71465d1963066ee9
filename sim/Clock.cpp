/*
 * Keeps callbacks in items_, ordered by time and then id, while times_ gives Cancel the time it
 * needs to rebuild an item's key. Both maps must change together.
 */
#include "sim/Clock.h"

#include <algorithm>

namespace sim {

Clock::Id Clock::Schedule(uint64_t Time, Scheduled Kind, const void *Tag, std::function<void()> Fire) {
  Id Item = next_++;
  items_.emplace(std::make_pair(Time, Item), Clock::Item{Kind, Tag, std::move(Fire)});
  times_.emplace(Item, Time);
  return Item;
}

void Clock::Cancel(Id Item) {
  auto Found = times_.find(Item);
  if (Found == times_.end()) return;
  items_.erase(std::make_pair(Found->second, Item));
  times_.erase(Found);
}

std::optional<uint64_t> Clock::Next(const std::function<bool(Scheduled, const void *)> &Wanted) const {
  for (const auto &Entry : items_) {
    // An overdue item is reported as due now, never in the past.
    if (Wanted(Entry.second.Kind, Entry.second.Tag)) return std::max(Entry.first.first, now_);
  }
  return std::nullopt;
}

void Clock::AdvanceTo(uint64_t Time) {
  while (!items_.empty() && items_.begin()->first.first <= Time) {
    // Removed from both maps before Fire, so the callback may schedule or cancel items.
    auto Node = items_.extract(items_.begin());
    times_.erase(Node.key().second);
    now_ = std::max(now_, Node.key().first);
    Node.mapped().Fire();
  }
  now_ = std::max(now_, Time);
}

}  // namespace sim
