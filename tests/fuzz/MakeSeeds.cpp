// Writes the seed inputs of the relay fuzzer (tests/fuzz/corpus): typical device scripts.
#include <fstream>
#include <memory>
#include <string>

#include "platform/net/RelayProtocol.h"
#include "platform/net/RoomCodec.h"

using namespace platform::net;

namespace {

// Appends one step of a script: a device byte, a length byte, then a frame holding all the
// messages. The length has a single byte, so a frame must stay within 255 bytes.
void Chunk(Bytes& script, uint8_t device, std::initializer_list<ClientMessage> messages) {
  Bytes frame;
  // Has to come before the first append, since the messages are added to the frame it starts.
  RelayProtocol::BeginMessages(frame);
  for (const auto& m : messages)
    RelayProtocol::AppendMessage(m, frame);
  script.push_back(device);
  script.push_back(static_cast<uint8_t>(frame.size()));
  script.insert(script.end(), frame.begin(), frame.end());
}

void Write(const std::string& dir, const std::string& name, const Bytes& bytes) {
  // Binary mode keeps bytes that look like line ends unchanged. The directory must exist already,
  // as ofstream does not create one.
  std::ofstream(dir + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  // The default is a relative path, so without an argument the program must be started from the
  // directory that holds tests.
  const std::string dir = argc > 1 ? argv[1] : "tests/fuzz/corpus";
  RoomOptions options;
  options.maxPlayers = 6;
  options.customProperties.Set("Money", std::string("100"));
  options.lobbyProperties = {"Money"};

  // All chunks go into one buffer in the order they happen: device 1 creates room "T" before
  // devices 2 and 3 join it.
  Bytes table;
  Chunk(table, 1, {ConnectRequest{}, JoinLobbyRequest{}});
  Chunk(table, 1, {CreateRoomRequest{"T", options}});
  Chunk(table, 2, {ConnectRequest{}, SetNicknameRequest{"b"}, JoinRoomRequest{"T"}});
  auto creation = std::make_shared<NetworkCreation>();
  // The same id is used by the remote call and the destroy request further down, so both refer to
  // this object.
  creation->viewId = 2001;
  creation->templateName = "PlayerController 1";
  creation->data = {int32_t{1}};
  Chunk(table, 2, {CreateObjectRequest{creation}});
  auto call = std::make_shared<RemoteCall>();
  call->viewId = 2001;
  call->name = "Ping";
  call->args = {int32_t{7}, std::string("x")};
  Chunk(table, 2, {RemoteCallRequest{call}});
  WireDict pot;
  pot.Set("Pot", int32_t{5});
  Chunk(table, 1, {SetRoomPropertiesRequest{pot}, LoadSceneRequest{SceneRef{"", 3}}});
  Chunk(table, 3, {ConnectRequest{}, JoinRoomRequest{"T"}});
  table.push_back(3);
  table.push_back(0);  // device 3 drops
  Chunk(table, 1, {DestroyObjectRequest{2001}, LeaveRoomRequest{}, DisconnectRequest{}});
  Write(dir, "table", table);

  // These seeds are bare encoded messages, without the device and length bytes of a script.
  Write(dir, "hello", RelayProtocol::Encode(RelayHello{}));
  Write(dir, "redirect", RelayProtocol::Encode(RelayRedirect{"wss://node:1", "T"}));
  Bytes one;
  RoomCodec::Encode(ServiceMessage{JoinedRoom{"T", 1, 1, options, {{1, "a"}}}}, one);
  Write(dir, "joined", one);
  return 0;
}
