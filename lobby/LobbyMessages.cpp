/*
 * Describes the lobby's remote call: one string argument, aimed at a single player, under the
 * master-client sender rule.
 */
#include "lobby/LobbyMessages.h"

namespace lobby {

const platform::net::RemoteCallDecl& LoadSceneDecl() {
  using platform::net::RpcTarget;
  using platform::net::SenderRule;
  using platform::net::WireType;
  // Built on the first call and kept, so the returned reference stays valid.
  static const platform::net::RemoteCallDecl decl{"LoadScene",
                                                  "matchmaking object",
                                                  RpcTarget::Player,
                                                  {WireType::String},
                                                  SenderRule::MasterClient};
  return decl;
}

}  // namespace lobby
