#pragma once

#include <concepts>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace platform {

class Clock;
class RoutineScheduler;
class Component;

// What a routine can wait on. Each wait is checked once per frame, after the Update pass; a wait
// that begins in a frame is never satisfied in that same frame.
struct WaitForSeconds {
  double seconds;  // game time
};
struct WaitForSecondsRealtime {
  double seconds;  // real time
};
struct NextFrame {};
struct WaitUntil {
  std::function<bool()> condition;
};

class Routine;

template <class A>
concept RoutineAwaiter = requires(A a) {
  { a.await_ready() } -> std::convertible_to<bool>;
};

// A coroutine owned by a component: `Routine Flow() { co_await WaitForSeconds{1}; ... }` and
// `StartCoroutine(Flow())`. Custom awaiters (an HTTP request) call promise.SuspendUntil(ready)
// from their await_suspend, with a coroutine_handle<Routine::promise_type>.
class Routine {
 public:
  struct promise_type {
    Routine get_return_object() {
      return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { error = std::current_exception(); }

    // Suspends the routine until `ready` returns true (checked from the next frame on).
    void SuspendUntil(std::function<bool()> ready);

    struct PollAwaiter {
      promise_type* promise;
      std::function<bool()> ready;
      bool immediate = false;
      bool await_ready() const { return immediate; }
      void await_suspend(std::coroutine_handle<>) { promise->SuspendUntil(std::move(ready)); }
      void await_resume() const {}
    };

    PollAwaiter await_transform(WaitForSeconds w);
    PollAwaiter await_transform(WaitForSecondsRealtime w);
    PollAwaiter await_transform(NextFrame);
    PollAwaiter await_transform(WaitUntil w);
    // Runs `nested` as a routine of the same component and waits for it to finish; it belongs
    // to this routine and ends with it.
    PollAwaiter await_transform(Routine nested);
    template <RoutineAwaiter A>
    A&& await_transform(A&& awaiter) {
      return std::forward<A>(awaiter);
    }

    RoutineScheduler* scheduler = nullptr;
    Component* owner = nullptr;
    uint64_t id = 0;  // the scheduler's id of this routine
    std::function<bool()> wait;
    long long waitFrame = 0;
    std::exception_ptr error;
  };

  using Handle = std::coroutine_handle<promise_type>;

  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (handle_)
        handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_)
      handle_.destroy();
  }

  Handle Release() { return std::exchange(handle_, {}); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

}  // namespace platform
