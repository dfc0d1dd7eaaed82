#pragma once

#include <coroutine>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/http/HttpResponse.h"

namespace platform::http {

// What a client and the handle of one request share. The client completes it from its Poll();
// the handle cancels it when its owner lets go. Neither side points at the other, so a handle
// may outlive its client and the other way round.
struct HttpExchange {
  uint64_t id = 0;
  bool done = false;
  bool cancelled = false;
  HttpResponse response;
  std::function<void(const HttpResponse&)> onDone;

  // Delivers the answer unless the request was released first. Called by clients only.
  void Complete(HttpResponse answer);
};

// The owner's hold on a pending request. Destroying the handle (or calling Release) cancels the
// transfer: its answer is never applied. It is also an awaiter, so a routine can write
//   auto response = co_await http.Send(request);
// and a routine that ends while it waits destroys the handle with its frame, cancelling it.
class HttpRequestHandle {
 public:
  HttpRequestHandle() = default;
  explicit HttpRequestHandle(std::shared_ptr<HttpExchange> exchange)
      : exchange_(std::move(exchange)) {}
  HttpRequestHandle(HttpRequestHandle&&) noexcept = default;
  HttpRequestHandle& operator=(HttpRequestHandle&& other) noexcept;
  HttpRequestHandle(const HttpRequestHandle&) = delete;
  HttpRequestHandle& operator=(const HttpRequestHandle&) = delete;
  ~HttpRequestHandle() { Release(); }

  bool Valid() const { return exchange_ != nullptr; }
  bool Done() const { return exchange_ && exchange_->done; }
  // The answer once Done(); a connection error before that.
  const HttpResponse& Response() const;
  // Called from the client's Poll() when the answer arrives (at once if it already has).
  void OnDone(std::function<void(const HttpResponse&)> callback);
  // Cancels a pending request and lets go of it.
  void Release();

  // Awaiter: waits until the answer is there. Works with any routine promise that offers
  // SuspendUntil(predicate), which the device checks once per frame.
  bool await_ready() const { return !exchange_ || exchange_->done; }
  template <class Promise>
  void await_suspend(std::coroutine_handle<Promise> routine) {
    routine.promise().SuspendUntil([exchange = exchange_] { return exchange->done; });
  }
  HttpResponse await_resume() const { return Response(); }

 private:
  std::shared_ptr<HttpExchange> exchange_;
};

}  // namespace platform::http
