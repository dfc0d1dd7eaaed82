#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "platform/engine/Routine.h"

namespace platform {

class Clock;
class Component;
class DeviceLog;

// Runs the routines of one device. Entries are keyed by their owning component: a routine whose
// owner is destroyed or deactivated is destroyed without resuming, which also destroys whatever
// it was waiting on (a pending HTTP request is thereby released). A nested routine (one a routine
// awaits) belongs to the routine awaiting it: it ends with it, the awaiting routine goes on in
// the frame the nested one completes, and a nested routine that fails or is stopped ends the
// routines awaiting it too, as they cannot go on without its work.
class RoutineScheduler {
 public:
  RoutineScheduler(const Clock& clock, DeviceLog& log) : clock_(clock), log_(log) {}
  ~RoutineScheduler();
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  uint64_t Start(Component& owner, Routine routine);
  void Stop(uint64_t id);
  void StopAll(const Component& owner);
  bool IsRunning(uint64_t id) const;
  size_t Count() const;

  // Resumes every routine whose wait is over; called once per frame.
  void Tick();

  const Clock& GetClock() const { return clock_; }
  // Starts `nested` under the same owner, awaited by the routine `parent` (0: none); `done`
  // turns true when it completes.
  void StartNested(Component& owner, Routine nested, std::shared_ptr<bool> done,
                   uint64_t parent = 0);

 private:
  struct Entry {
    uint64_t id;
    Component* owner;
    Routine::Handle handle;
    std::shared_ptr<bool> done;
    uint64_t parent = 0;
    bool running = false;    // inside its body or its wait condition
    bool cancelled = false;  // to end once it is no longer running
    bool finished = false;
  };
  // Entries are only erased when no pass over them is under way.
  class Pass {
   public:
    explicit Pass(RoutineScheduler& s) : s_(s) { ++s_.passes_; }
    ~Pass() {
      if (--s_.passes_ == 0)
        s_.Compact();
    }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    RoutineScheduler& s_;
  };

  uint64_t Add(Component& owner, Routine routine, std::shared_ptr<bool> done, uint64_t parent);
  void Resume(Entry& entry);
  // Ends `entry` and the routines nested in it.
  void Finish(Entry& entry);
  // Ends `entry` before it completed, and every routine awaiting it.
  void Abandon(Entry& entry);
  void LogFailure(const std::exception_ptr& error);
  Entry* Find(uint64_t id);
  void Compact();

  const Clock& clock_;
  DeviceLog& log_;
  std::vector<std::unique_ptr<Entry>> entries_;
  uint64_t nextId_ = 0;
  int passes_ = 0;
};

}  // namespace platform
