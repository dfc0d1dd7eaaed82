/*
 * Turns each thing a routine can co_await into a PollAwaiter holding a condition. Suspending
 * stores that condition and the current frame in the promise, where the scheduler's Tick polls it;
 * the scheduler and owner must therefore be set before the body first runs.
 */
#include "platform/engine/Routine.h"

#include "platform/engine/Clock.h"
#include "platform/engine/RoutineScheduler.h"

namespace platform {
namespace {
constexpr double kTimeEpsilon = 1e-9;  // virtual time is a product of frames and step
}

void Routine::promise_type::SuspendUntil(std::function<bool()> ready) {
  wait = std::move(ready);
  // Tick skips a wait whose frame is not yet past, so even the always-true NextFrame condition
  // holds until the following frame.
  waitFrame = scheduler ? scheduler->GetClock().FrameCount() : 0;
}

Routine::promise_type::PollAwaiter Routine::promise_type::await_transform(WaitForSeconds w) {
  const Clock* clock = &scheduler->GetClock();
  const double due = clock->Time() + w.seconds;
  return {this, [clock, due] { return clock->Time() + kTimeEpsilon >= due; }};
}

Routine::promise_type::PollAwaiter Routine::promise_type::await_transform(
    WaitForSecondsRealtime w) {
  const Clock* clock = &scheduler->GetClock();
  const double due = clock->RealTime() + w.seconds;
  return {this, [clock, due] { return clock->RealTime() + kTimeEpsilon >= due; }};
}

Routine::promise_type::PollAwaiter Routine::promise_type::await_transform(NextFrame) {
  return {this, [] { return true; }};
}

Routine::promise_type::PollAwaiter Routine::promise_type::await_transform(WaitUntil w) {
  return {this, std::move(w.condition)};
}

Routine::promise_type::PollAwaiter Routine::promise_type::await_transform(Routine nested) {
  auto done = std::make_shared<bool>(false);
  scheduler->StartNested(*owner, std::move(nested), done, id);
  // StartNested has already run the nested routine to its first wait, so if it finished there,
  // *done is true and the awaiting routine continues without suspending.
  return {this, [done] { return *done; }, *done};
}

}  // namespace platform
