#pragma once

#include <string_view>
#include <vector>

#include "platform/net/RemoteCallDecl.h"

namespace table {

// Every remote call of the table protocol: its name, the object it travels on, its target, its
// arguments and who may send it. Devices of the same build agree on these exactly; the network
// layer drops a message whose sender, argument count or argument types do not match.
class TableMessageCatalogue {
 public:
  static const std::vector<platform::net::RemoteCallDecl>& All();
  // Null for a name outside the catalogue.
  static const platform::net::RemoteCallDecl* Find(std::string_view name);
  // For names written in the table's own code; a name outside the catalogue is a programming
  // error and stops the program at once, so it is caught by the first test that sends it.
  static const platform::net::RemoteCallDecl& Get(std::string_view name);
};

}  // namespace table
