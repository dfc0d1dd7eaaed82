/*
 * Wraps a transport and shows its traffic to an observer on the way through: sends before they are
 * passed on, arrivals before the caller handles them. A cut replaces the transport underneath.
 */
#include "sim/TapTransport.h"

namespace sim {

void TapTransport::Send(platform::net::ClientMessage message) {
  if (auto* call = std::get_if<platform::net::RemoteCallRequest>(&message); call && call->call)
    observer_.Sent(player_, *call->call);
  if (auto* create = std::get_if<platform::net::CreateObjectRequest>(&message);
      create && create->creation) {
    if (plainSeatData_ && create->creation->data.size() > 2) {
      // The creation is held by shared pointer, so a copy is trimmed and other holders keep the
      // full data.
      auto plain = std::make_shared<platform::net::NetworkCreation>(*create->creation);
      plain->data.resize(2);
      create->creation = std::move(plain);
    }
    observer_.Created(player_, *create->creation);
  }
  inner_->Send(std::move(message));
}

void TapTransport::Cut(std::unique_ptr<platform::net::RoomTransport> fresh, std::string reason) {
  inner_ = std::move(fresh);
  cut_ = true;
  cutReason_ = std::move(reason);
}

bool TapTransport::Receive(platform::net::ServiceMessage& out) {
  // The disconnect is delivered once, before anything is read from the fresh transport.
  if (cut_) {
    cut_ = false;
    out = platform::net::Disconnected{cutReason_};
    observer_.Arrived(player_, out);
    return true;
  }
  if (!inner_->Receive(out))
    return false;
  observer_.Arrived(player_, out);
  return true;
}

}  // namespace sim
