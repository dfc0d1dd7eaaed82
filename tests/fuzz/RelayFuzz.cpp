// libFuzzer target for what a relay does with a device's bytes: the relay frame decoder, the
// room message codec, and the room rules handling whatever decodes.
//
// An input is a script for three devices in one fresh relay core: chunks of
// [device (1 byte)][length (1 byte)][frame], each frame handled as a device's WebSocket message
// would be. Every decoded client and service frame is also re-encoded and decoded again, which
// must give the same message.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/net/RelayProtocol.h"
#include "platform/net/RoomCodec.h"
#include "platform/net/RoomCore.h"

namespace {

using namespace platform::net;

class CheckingSink final : public RoomCoreSink {
 public:
  void Deliver(ClientId, ServiceMessage message) override {
    // What the relay sends must decode on the device as what was meant.
    Bytes frame, again;
    RoomCodec::Encode(message, frame);
    ServiceMessage back;
    if (!RoomCodec::Decode(frame, back))
      std::abort();
    RoomCodec::Encode(back, again);
    if (again != frame)
      std::abort();
  }
};

template <class Message>
void CheckRoundTripAs(std::span<const uint8_t> bytes) {
  Message first;
  if (!RoomCodec::Decode(bytes, first))
    return;
  Bytes once, twice;
  RoomCodec::Encode(first, once);
  Message second;
  if (!RoomCodec::Decode(once, second))
    std::abort();
  RoomCodec::Encode(second, twice);
  if (once != twice)
    std::abort();
}

void CheckRoundTrip(std::span<const uint8_t> bytes) {
  CheckRoundTripAs<ClientMessage>(bytes);
  CheckRoundTripAs<ServiceMessage>(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> in(data, size);
  CheckRoundTrip(in);
  RelayHello hello;
  RelayRedirect redirect;
  (void)RelayProtocol::Decode(in, hello);
  (void)RelayProtocol::Decode(in, redirect);
  RelayWelcome welcome;
  RelayResume resume;
  RelayResumed resumed;
  RelayNotResumed notResumed;
  RelaySequence head;
  std::vector<std::span<const uint8_t>> numbered;
  (void)RelayProtocol::Decode(in, welcome);
  (void)RelayProtocol::Decode(in, resume);
  (void)RelayProtocol::Decode(in, resumed);
  (void)RelayProtocol::Decode(in, notResumed);
  (void)RelayProtocol::SplitSequenced(in, head, numbered);

  CheckingSink sink;
  RoomCore core(sink);
  for (ClientId id = 1; id <= 3; ++id)
    core.AddClient(id);
  std::vector<std::span<const uint8_t>> parts;
  size_t pos = 0;
  while (pos + 2 <= in.size()) {
    const ClientId device = in[pos] % 4;  // 0 is never a device: it must be ignored
    const size_t length = std::min<size_t>(in[pos + 1], in.size() - pos - 2);
    auto frame = in.subspan(pos + 2, length);
    pos += 2 + length;
    if (device == 3 && length == 0) {  // a departure, as a dropped connection would be
      core.RemoveClient(3);
      core.AddClient(3);
      continue;
    }
    if (!RelayProtocol::SplitMessages(frame, parts))
      continue;
    for (auto part : parts) {
      CheckRoundTrip(part);
      ClientMessage message;
      if (RoomCodec::Decode(part, message))
        core.Handle(device, std::move(message));
    }
    core.FlushLobby();
  }
  for (ClientId id = 1; id <= 3; ++id)
    core.RemoveClient(id);
  if (core.RoomCount() != 0)
    std::abort();  // every room empties when everyone has gone
  return 0;
}
