#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The per-device developer log. Every line is kept (up to a cap) so tests can assert on exact
// texts; an optional echo stream mirrors lines for operators. Never log passwords or codes.
class DeviceLog {
 public:
  enum class Level { Info, Warning, Error };
  struct Entry {
    Level level;
    std::string text;
  };

  explicit DeviceLog(std::string deviceName = {}) : deviceName_(std::move(deviceName)) {}

  void Info(std::string_view text) { Write(Level::Info, text); }
  void Warning(std::string_view text) { Write(Level::Warning, text); }
  void Error(std::string_view text) { Write(Level::Error, text); }
  void Write(Level level, std::string_view text);

  const std::vector<Entry>& Entries() const { return entries_; }
  void Clear() { entries_.clear(); }
  // Number of lines at this level whose text is exactly `text`.
  int Count(Level level, std::string_view text) const;
  // True when any line (any level) contains `fragment`.
  bool Contains(std::string_view fragment) const;

  void SetEcho(std::ostream* out) { echo_ = out; }
  // Oldest lines are dropped past this many, so long simulations stay bounded.
  void SetCapacity(size_t lines) { capacity_ = lines; }
  size_t Dropped() const { return dropped_; }

  static const char* LevelName(Level level);

 private:
  std::string deviceName_;
  std::vector<Entry> entries_;
  std::ostream* echo_ = nullptr;
  size_t capacity_ = 200000;
  size_t dropped_ = 0;
};

}  // namespace platform
