/*
 * Passes one answer from client to owner through a shared exchange that ends either done or
 * cancelled.
 */
#include "platform/http/HttpRequestHandle.h"

namespace platform::http {

void HttpExchange::Complete(HttpResponse answer) {
  // The first outcome wins; later answers are dropped.
  if (done || cancelled)
    return;
  response = std::move(answer);
  done = true;
  if (onDone) {
    // Moved out first: the callback may drop the last handle, and with it this exchange's owner.
    auto callback = std::move(onDone);
    onDone = nullptr;
    callback(response);
  }
}

HttpRequestHandle& HttpRequestHandle::operator=(HttpRequestHandle&& other) noexcept {
  if (this != &other) {
    // Cancels the request held so far, if still pending, before taking the other.
    Release();
    exchange_ = std::move(other.exchange_);
  }
  return *this;
}

const HttpResponse& HttpRequestHandle::Response() const {
  static const HttpResponse kNotAnswered{
      HttpResult::ConnectionError, 0, {}, "Request not answered"};
  return Done() ? exchange_->response : kNotAnswered;
}

void HttpRequestHandle::OnDone(std::function<void(const HttpResponse&)> callback) {
  if (!exchange_ || exchange_->cancelled)
    return;
  // Complete has already run and will not call back again, so the callback runs here.
  if (exchange_->done) {
    if (callback)
      callback(exchange_->response);
    return;
  }
  exchange_->onDone = std::move(callback);
}

void HttpRequestHandle::Release() {
  if (!exchange_)
    return;
  if (!exchange_->done) {
    // The client reads this flag through its own reference and drops the transfer.
    exchange_->cancelled = true;
    exchange_->onDone = nullptr;
  }
  exchange_.reset();
}

}  // namespace platform::http
