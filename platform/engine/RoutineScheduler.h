#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Routine.h"

namespace platform {

class Clock;
class Component;
class DeviceLog;

// Runs the routines of one device. Entries are keyed by their owning component: a routine whose
// owner is destroyed or deactivated is destroyed without resuming, which also destroys whatever
// it was waiting on (a pending HTTP request is thereby released).
class RoutineScheduler {
 public:
  RoutineScheduler(const Clock& clock, DeviceLog& log) : clock_(clock), log_(log) {}
  ~RoutineScheduler();

  uint64_t Start(Component& owner, Routine routine);
  void Stop(uint64_t id);
  void StopAll(const Component& owner);
  bool IsRunning(uint64_t id) const;
  size_t Count() const;

  // Resumes every routine whose wait is over; called once per frame.
  void Tick();

  const Clock& GetClock() const { return clock_; }
  // Starts `nested` under the same owner; `done` turns true when it finishes.
  void StartNested(Component& owner, Routine nested, std::shared_ptr<bool> done);

 private:
  struct Entry {
    uint64_t id;
    Component* owner;
    Routine::Handle handle;
    std::shared_ptr<bool> done;
    bool running = false;
    bool cancelled = false;
    bool finished = false;
  };
  void Resume(Entry& entry);
  void Finish(Entry& entry);
  void Compact();

  const Clock& clock_;
  DeviceLog& log_;
  std::vector<std::unique_ptr<Entry>> entries_;
  uint64_t nextId_ = 0;
  int ticking_ = 0;
};

}  // namespace platform
