#pragma once

#include "platform/net/RemoteCallDecl.h"

namespace lobby {

// The one remote call the lobby sends itself: the master tells a joiner which scene the room
// plays. The table's catalogue lists it with the table's own messages, so every device declares
// it the same way.
const platform::net::RemoteCallDecl& LoadSceneDecl();

}  // namespace lobby
