/*
 * Stores a device's log lines in memory, mirrors them to an optional stream, and answers exact and
 * substring queries over the lines still held.
 */
#include "platform/engine/DeviceLog.h"

#include <algorithm>
#include <ostream>

namespace platform {

void DeviceLog::Write(Level level, std::string_view text) {
  if (echo_) {
    *echo_ << "[" << deviceName_ << "] " << LevelName(level) << ": " << text << '\n';
  }
  // Room is made before the new line is stored, a quarter of the capacity at a time, so the costly
  // shift of the vector stays rare: at 200000 lines the oldest 50000 go. The minimum of 1 covers
  // capacities below 4, where the division gives 0.
  if (entries_.size() >= capacity_) {
    const size_t drop = std::max<size_t>(1, capacity_ / 4);
    entries_.erase(entries_.begin(),
                   entries_.begin() + static_cast<long>(std::min(drop, entries_.size())));
    dropped_ += drop;
  }
  entries_.push_back({level, std::string(text)});
}

int DeviceLog::Count(Level level, std::string_view text) const {
  return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return e.level == level && e.text == text;
  }));
}

bool DeviceLog::Contains(std::string_view fragment) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [&](const Entry& e) { return e.text.find(fragment) != std::string::npos; });
}

const char* DeviceLog::LevelName(Level level) {
  switch (level) {
    case Level::Info:
      return "info";
    case Level::Warning:
      return "warning";
    case Level::Error:
      return "error";
  }
  return "?";
}

}  // namespace platform
