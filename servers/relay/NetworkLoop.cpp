#include "servers/relay/NetworkLoop.h"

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
    io.run();
    current = nullptr;
  });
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
    drainAsked_ = std::chrono::steady_clock::now();
  }
  boost::asio::post(io, [this] { ScheduleDrain(); });
}

void NetworkLoop::ScheduleDrain() {
  const auto now = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point asked;
  {
    std::lock_guard lock(dirtyMutex_);
    asked = drainAsked_;
  }
  const auto due =
      lastDrain_ + gauge_.Next(std::chrono::duration_cast<std::chrono::microseconds>(now - asked));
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
