#include "servers/relay/NetworkLoop.h"

#include <algorithm>
#include <boost/asio/post.hpp>

namespace servers::relay {

namespace {
thread_local NetworkLoop* current = nullptr;
}

NetworkLoop::NetworkLoop(std::chrono::microseconds gather) : gauge_(gather) {
  work_.emplace(boost::asio::make_work_guard(io));
}

NetworkLoop::~NetworkLoop() {
  Stop();
}

void NetworkLoop::Start() {
  thread_ = std::thread([this] {
    current = this;
    Run();
    current = nullptr;
  });
}

std::chrono::microseconds GatherGauge::Next(Clock::time_point now, Clock::duration idle) {
  if (!started_) {
    started_ = true;
    windowFrom_ = now;
    idleFrom_ = idle;
  } else if (now - windowFrom_ >= kWindow) {
    const auto span = now - windowFrom_;
    const auto worked = span - std::min(span, idle - idleFrom_);
    const auto percent = worked * 100 / span;
    if (percent >= kBusyPercent)
      busy_ = true;
    else if (percent < kIdlePercent)
      busy_ = false;
    windowFrom_ = now;
    idleFrom_ = idle;
  }
  return busy_ ? gather_ : std::chrono::microseconds{0};
}

void NetworkLoop::Run() {
  // What is ready runs without a wait; only the wait for more is idle time (with the one
  // handler it ends in, which is small beside a wait).
  for (;;) {
    if (io.poll() != 0)
      continue;
    const auto from = std::chrono::steady_clock::now();
    const size_t ran = io.run_one();
    idle_ += std::chrono::steady_clock::now() - from;
    if (ran == 0)
      return;  // stopped, or out of work once released
  }
}

void NetworkLoop::Release() {
  work_.reset();
}

void NetworkLoop::Stop() {
  io.stop();
  if (thread_.joinable())
    thread_.join();
}

void NetworkLoop::Abandon() {
  std::vector<std::shared_ptr<Writer>> dirty;
  {
    std::lock_guard lock(dirtyMutex_);
    dirty.swap(dirty_);
  }
  dirty.clear();
  io.DropWork();
}

NetworkLoop* NetworkLoop::Current() {
  return current;
}

void NetworkLoop::MarkDirty(std::shared_ptr<Writer> writer) {
  {
    std::lock_guard lock(dirtyMutex_);
    dirty_.push_back(std::move(writer));
    if (drainPosted_)
      return;
    drainPosted_ = true;
  }
  boost::asio::post(io, [this] { ScheduleDrain(); });
}

void NetworkLoop::ScheduleDrain() {
  const auto now = std::chrono::steady_clock::now();
  const auto due = lastDrain_ + gauge_.Next(now, idle_);
  if (now >= due)
    return Drain();
  gatherTimer_.expires_at(due);
  gatherTimer_.async_wait([this](boost::system::error_code ec) {
    if (!ec)
      Drain();
  });
}

void NetworkLoop::Drain() {
  lastDrain_ = std::chrono::steady_clock::now();
  std::vector<std::shared_ptr<Writer>> now;
  {
    std::lock_guard lock(dirtyMutex_);
    now.swap(dirty_);
    drainPosted_ = false;
  }
  // A flush may mark writers again (a close after the last frame); those go in the next drain.
  for (auto& w : now)
    w->Flush();
}

}  // namespace servers::relay
