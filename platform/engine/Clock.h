#pragma once

#include <chrono>
#include <cstdint>

namespace platform {

// A device's time source. Game time and real time advance together (there is no time scale),
// but both are kept so routines can say which one they wait on.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double Time() const = 0;       // game time in seconds since the clock started
  virtual double RealTime() const = 0;   // real time in seconds since the clock started
  virtual double DeltaTime() const = 0;  // length of the current frame in seconds
  virtual int64_t FrameCount() const = 0;
  // Moves to the next frame.
  virtual void Advance() = 0;
};

// Fixed-step time for tests and simulations: runs as fast as the CPU allows and gives the same
// times for the same number of frames. Time is frame count times step, so it never drifts.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double frameStep = 1.0 / 30.0) : step_(frameStep) {}
  double Time() const override { return static_cast<double>(frames_) * step_; }
  double RealTime() const override { return Time(); }
  double DeltaTime() const override { return frames_ == 0 ? 0.0 : step_; }
  int64_t FrameCount() const override { return frames_; }
  void Advance() override { ++frames_; }
  double Step() const { return step_; }

 private:
  double step_;
  int64_t frames_ = 0;
};

// Wall-clock time for the app.
class RealClock final : public Clock {
 public:
  RealClock() : start_(std::chrono::steady_clock::now()), last_(start_) {}
  double Time() const override { return now_; }
  double RealTime() const override { return now_; }
  double DeltaTime() const override { return delta_; }
  int64_t FrameCount() const override { return frames_; }
  void Advance() override {
    auto t = std::chrono::steady_clock::now();
    delta_ = std::chrono::duration<double>(t - last_).count();
    now_ = std::chrono::duration<double>(t - start_).count();
    last_ = t;
    ++frames_;
  }

 private:
  std::chrono::steady_clock::time_point start_, last_;
  double now_ = 0, delta_ = 0;
  int64_t frames_ = 0;
};

}  // namespace platform
