/*
 * Ties a component's listening to its enabled state, passing itself as both owner and listener;
 * without a service on the device it does nothing.
 */
#include "platform/net/NetworkCallbacks.h"

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"

namespace platform::net {

void NetworkCallbacks::OnEnable() {
  if (NetworkService* service = NetworkService::Of(GetDevice()))
    service->AddListener(*this, *this);
}

void NetworkCallbacks::OnDisable() {
  if (NetworkService* service = NetworkService::Of(GetDevice()))
    service->RemoveListener(*this);
}

}  // namespace platform::net
