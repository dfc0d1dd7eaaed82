/*
 * Turns room messages into bytes and back. Encoding writes a type code, then walks the message's
 * Fields list with a Writer; decoding reads the code, finds the variant alternative that carries
 * it, and walks the same list with a Reader. Nested records, lists and tagged values recurse
 * through the overloaded call operators, so one list per record fixes the wire order for both
 * directions. Sizes come from the same walk with a counter in place of the buffer. Reader failures
 * are recorded as they occur, and a refused frame leaves the caller's message unchanged.
 */
#include "platform/net/RoomCodec.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <type_traits>
#include <utility>

#include "platform/net/WireReader.h"

namespace platform::net {
namespace {

// Wire value tags; the order matches the WireValue alternatives and never changes.
enum : uint8_t { kInt32 = 0, kString = 1, kBool = 2, kFloat = 3, kBytes = 4, kDict = 5 };

// Counts what a Writer would append, for sizes measured without building the bytes.
struct ByteCount {
  // The running total; a Writer only adds to it, so one counter measures one value unless it is
  // deliberately reused.
  size_t n = 0;
  void push_back(uint8_t) { ++n; }
  // A placeholder position: Writer::Run passes end() to insert, and this lets the same code
  // compile for a counter and for a byte buffer.
  int end() const { return 0; }
  template <class It>
  void insert(int, It first, It last) {
    // Only the distance between the iterators matters, so the content of a long string or byte
    // array is never copied or read.
    n += static_cast<size_t>(std::distance(first, last));
  }
};

// Out is either a real byte buffer or ByteCount. Both run exactly the same code, which is what
// keeps a measured size equal to the encoded one.
template <class Out>
class Writer {
 public:
  explicit Writer(Out& out) : out_(out) {}

  void Byte(uint8_t b) { out_.push_back(b); }
  // Lengths are LEB128, so small ones take a single byte: 5 is written as 05, while 200 needs two,
  // C8 01.
  void Length(size_t n) { AppendVarint(static_cast<uint32_t>(n), out_); }
  // Always four bytes, low byte first, whatever the machine's own byte order: 0x01020304 goes out
  // as 04 03 02 01.
  void Fixed32(uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }

  // The cast to unsigned keeps the bit pattern, so -1 travels as FF FF FF FF and the reader's cast
  // restores it.
  void operator()(const int32_t& v) { Fixed32(static_cast<uint32_t>(v)); }
  void operator()(const bool& v) { Byte(v ? 1 : 0); }
  // The bits are copied rather than converted, so the value arrives exactly as it was: 1.0f is
  // 0x3F800000 and goes out as 00 00 80 3F.
  void operator()(const float& v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    Fixed32(bits);
  }
  void operator()(const RpcTarget& v) { Byte(static_cast<uint8_t>(v)); }
  void operator()(const std::string& s) { Run(s); }
  void operator()(const Bytes& b) { Run(b); }
  // The tag is the variant's index, so the order of the alternatives is part of the wire format.
  // The int32 value 5 becomes 00, then 05 00 00 00.
  void operator()(const WireScalar& v) {
    Byte(static_cast<uint8_t>(v.index()));
    std::visit([this](const auto& x) { (*this)(x); }, v);
  }
  void operator()(const WireValue& v) {
    Byte(static_cast<uint8_t>(v.index()));
    std::visit([this](const auto& x) { (*this)(x); }, v);
  }
  // A count, then the items with nothing between them; each item must therefore mark its own end
  // through its fixed size, tag or length.
  template <class T>
  void operator()(const std::vector<T>& items) {
    Length(items.size());
    for (const auto& item : items)
      (*this)(item);
  }
  template <class K, class V>
  void operator()(const std::pair<K, V>& entry) {
    (*this)(entry.first);
    (*this)(entry.second);
  }
  // No count is written because the size is fixed by the type: three floats, twelve bytes.
  void operator()(const std::array<float, 3>& a) {
    for (float f : a)
      (*this)(f);
  }
  // Catches class types that have no closer overload, and writes them through their Fields list.
  // Strings, vectors and pairs are classes too, but their overloads above are preferred.
  template <class T>
  void operator()(const T& record) requires std::is_class_v<T>;
  template <class T>
  void operator()(const std::shared_ptr<T>& p);

 private:
  // A length, then the bytes of a string or a byte array as they are.
  template <class Sequence>
  void Run(const Sequence& s) {
    Length(s.size());
    out_.insert(out_.end(), s.begin(), s.end());
  }

  Out& out_;
};

// The mirror of Writer: each operator must consume exactly what its counterpart there produces.
// None returns a result; a failure is recorded with Fail and seen through ok(), so a whole Fields
// list can run before the outcome is tested.
class Reader : public WireReader {
 public:
  // Counts are bounded by the frame's size already; the cap keeps a small frame of tiny items
  // from reserving a lot of memory up front.
  static constexpr size_t kReserveCap = 256;

  using WireReader::WireReader;

  void operator()(int32_t& v) { v = static_cast<int32_t>(Fixed32()); }
  // Only 0 and 1 are accepted, so a boolean has a single valid encoding; any other byte fails the
  // frame.
  void operator()(bool& v) {
    const uint8_t b = Byte();
    if (b > 1)
      Fail("bad boolean");
    v = b == 1;
  }
  void operator()(float& v) {
    const uint32_t bits = Fixed32();
    std::memcpy(&v, &bits, sizeof v);
  }
  // Player is the upper bound, so an enumerator added after it would be refused until this check
  // is moved along. The cast also runs for a refused byte, but that message is then dropped by
  // DecodeAlternative.
  void operator()(RpcTarget& v) {
    const uint8_t b = Byte();
    if (b > static_cast<uint8_t>(RpcTarget::Player))
      Fail("bad call target");
    v = static_cast<RpcTarget>(b);
  }
  void operator()(std::string& s) { Run(s); }
  void operator()(Bytes& b) { Run(b); }
  // Serves both variant types; the tag has already been read, and it alone decides how the
  // following bytes are interpreted.
  template <class V>
  void Tagged(V& v, uint8_t tag) {
    switch (tag) {
      case kInt32:
        Into<int32_t>(v);
        break;
      case kString:
        Into<std::string>(v);
        break;
      case kBool:
        Into<bool>(v);
        break;
      case kFloat:
        Into<float>(v);
        break;
      case kBytes:
        Into<Bytes>(v);
        break;
      default:
        // This branch is compiled for WireValue alone. A dictionary tag in front of a WireScalar
        // therefore ends in the failure below, as an unknown tag does.
        if constexpr (std::is_same_v<V, WireValue>) {
          if (tag == kDict) {
            Into<WireDict>(v);
            break;
          }
        }
        Fail("bad value tag");
    }
  }
  void operator()(WireScalar& v) { Tagged(v, Byte()); }
  void operator()(WireValue& v) { Tagged(v, Byte()); }
  template <class T>
  void operator()(std::vector<T>& items) {
    const size_t n = Length();
    items.clear();
    items.reserve(std::min<size_t>(n, kReserveCap));
    // Testing ok() before each item ends the loop at the first failed read, so a large count in a
    // short frame does not keep adding items.
    for (size_t i = 0; i < n && ok(); ++i)
      (*this)(items.emplace_back());
  }
  template <class K, class V>
  void operator()(std::pair<K, V>& entry) {
    (*this)(entry.first);
    (*this)(entry.second);
  }
  void operator()(std::array<float, 3>& a) {
    for (float& f : a)
      (*this)(f);
  }
  template <class T>
  void operator()(T& record) requires std::is_class_v<T>;
  template <class T>
  void operator()(std::shared_ptr<T>& p);

 private:
  template <class T, class V>
  void Into(V& v) {
    // The value is read into a local of the wanted type, and the assignment then switches the
    // variant to that alternative.
    T value{};
    (*this)(value);
    v = std::move(value);
  }
  // A string or a byte array: its length, then its bytes. One that does not fit is left as it
  // was.
  template <class Sequence>
  void Run(Sequence& s) {
    const size_t n = Length();
    if (!ok())
      return;
    const auto bytes = Span(n);
    s.assign(bytes.begin(), bytes.end());
  }
};

// The fields of every record and message, in wire order; shared by the writer and the reader so
// the two can never disagree. Messages without fields need no entry.
template <class A, class T>
requires std::is_empty_v<T>
void Fields(A&, T&) {}

template <class A>
void Fields(A& a, WireDict& d) {
  a(d.entries);
}

template <class A>
void Fields(A& a, RoomOptions& m) {
  // The comma operator runs these calls from left to right, so their order is the byte order on
  // the wire. Reordering them still round-trips within one build, but breaks exchange with a peer
  // that uses the former order.
  a(m.maxPlayers), a(m.isVisible), a(m.isOpen), a(m.customProperties), a(m.lobbyProperties);
}
template <class A>
void Fields(A& a, RoomInfo& m) {
  // EncodedSize for a single room entry walks this list too, so a field added here is measured
  // without further change.
  a(m.name), a(m.properties), a(m.playerCount), a(m.maxPlayers), a(m.removed);
}
template <class A>
void Fields(A& a, PlayerInfo& m) {
  a(m.actor), a(m.nickname);
}
template <class A>
void Fields(A& a, RemoteCall& m) {
  // All fields travel whatever the target is; targetActor takes its four bytes even in a call that
  // is not meant for one player.
  a(m.viewId), a(m.name), a(m.args), a(m.target), a(m.targetActor), a(m.senderActor),
      a(m.senderIsMaster);
}
template <class A>
void Fields(A& a, NetworkCreation& m) {
  a(m.viewId), a(m.owner), a(m.templateName), a(m.position), a(m.data);
}
template <class A>
void Fields(A& a, CreateRoomRequest& m) {
  a(m.name), a(m.options);
}
template <class A>
void Fields(A& a, JoinRoomRequest& m) {
  a(m.name);
}
template <class A>
void Fields(A& a, SetNicknameRequest& m) {
  a(m.nickname);
}
template <class A>
void Fields(A& a, SetRoomPropertiesRequest& m) {
  a(m.properties);
}
template <class A>
void Fields(A& a, RemoteCallRequest& m) {
  // A nested record adds no tag or length of its own, so the call's fields follow the message's
  // type code directly.
  a(m.call);
}
template <class A>
void Fields(A& a, CreateObjectRequest& m) {
  a(m.creation);
}
template <class A>
void Fields(A& a, DestroyObjectRequest& m) {
  a(m.viewId);
}
template <class A>
void Fields(A& a, SceneRef& m) {
  a(m.name), a(m.buildIndex);
}
template <class A>
void Fields(A& a, LoadSceneRequest& m) {
  a(m.scene);
}
template <class A>
void Fields(A& a, Disconnected& m) {
  a(m.reason);
}
template <class A>
void Fields(A& a, RoomListUpdate& m) {
  a(m.rooms);
}
template <class A>
void Fields(A& a, RoomListChanges& m) {
  a(m.reset), a(m.complete), a(m.rooms);
}
template <class A>
void Fields(A& a, CreatedRoom& m) {
  a(m.name);
}
template <class A>
void Fields(A& a, CreateRoomFailed& m) {
  a(m.message);
}
template <class A>
void Fields(A& a, JoinedRoom& m) {
  a(m.name), a(m.localActor), a(m.masterActor), a(m.options), a(m.players);
}
template <class A>
void Fields(A& a, JoinRoomFailed& m) {
  a(m.message);
}
template <class A>
void Fields(A& a, PlayerEntered& m) {
  a(m.player);
}
template <class A>
void Fields(A& a, PlayerLeft& m) {
  a(m.actor);
}
template <class A>
void Fields(A& a, MasterSwitched& m) {
  a(m.newMaster);
}
template <class A>
void Fields(A& a, NicknameChanged& m) {
  a(m.actor), a(m.nickname);
}
template <class A>
void Fields(A& a, RoomPropertiesChanged& m) {
  a(m.changed), a(m.writer);
}
template <class A>
void Fields(A& a, RemoteCallArrived& m) {
  a(m.call);
}
template <class A>
void Fields(A& a, ObjectCreated& m) {
  a(m.creation);
}
template <class A>
void Fields(A& a, ObjectDestroyed& m) {
  a(m.viewId);
}
template <class A>
void Fields(A& a, SceneLoadArrived& m) {
  a(m.scene);
}
template <class A>
void Fields(A& a, RequestRefused& m) {
  a(m.message);
}

// Private tables.
template <class A>
void Fields(A& a, PrivateDealStart& m) {
  a(m.seats);
}
template <class A>
void Fields(A& a, PrivateDealSeed& m) {
  a(m.deal), a(m.seed);
}
template <class A>
void Fields(A& a, PrivateDealCompare& m) {
  a(m.deal), a(m.kind), a(m.requester), a(m.asked);
}
template <class A>
void Fields(A& a, PrivateDealFinish& m) {
  a(m.deal), a(m.seatsIn);
}
template <class A>
void Fields(A& a, PrivateDealCommitment& m) {
  a(m.deal), a(m.seats), a(m.commitment), a(m.publicKey), a(m.signature);
}
template <class A>
void Fields(A& a, PrivateDealCards& m) {
  a(m.deal), a(m.dealt), a(m.seat), a(m.cards);
}
template <class A>
void Fields(A& a, PrivateHand& m) {
  a(m.seat), a(m.cards);
}
template <class A>
void Fields(A& a, PrivateDealVerdict& m) {
  a(m.deal), a(m.kind), a(m.seats), a(m.winner), a(m.hands), a(m.signature);
}
template <class A>
void Fields(A& a, PrivateDealReveal& m) {
  a(m.deal), a(m.record);
}

// Private tables, every sent hand checked by every device.
template <class A>
void Fields(A& a, PrivateDealHandProof& m) {
  a(m.deal), a(m.seat), a(m.cards), a(m.signature);
}
template <class A>
void Fields(A& a, PrivateDealSealedCards& m) {
  // The first four fields are those of PrivateDealCards. The signature could not just be appended
  // to that message, since a device reading the shorter list would refuse the extra bytes.
  a(m.deal), a(m.dealt), a(m.seat), a(m.cards), a(m.signature);
}
template <class A>
void Fields(A& a, PrivateDealHandShown& m) {
  // The four fields of PrivateDealHandProof in the same order, preceded by `from`.
  a(m.from), a(m.deal), a(m.seat), a(m.cards), a(m.signature);
}

// Private tables, rank records from the dealer.
template <class A>
void Fields(A& a, PrivateRank& m) {
  a(m.seat), a(m.record);
}
template <class A>
void Fields(A& a, PrivateDealRanks& m) {
  a(m.deal), a(m.kind), a(m.seats), a(m.ranks), a(m.signature);
}

template <class Out>
template <class T>
void Writer<Out>::operator()(const T& record) requires std::is_class_v<T> {
  // The writer only reads; Fields takes a mutable reference so one list serves both sides.
  Fields(*this, const_cast<T&>(record));
}
template <class Out>
template <class T>
void Writer<Out>::operator()(const std::shared_ptr<T>& p) {
  // A missing payload travels as its empty value; the receiver always gets an object.
  if (p) {
    (*this)(*p);
  } else {
    (*this)(std::remove_const_t<T>{});
  }
}
template <class T>
void Reader::operator()(T& record) requires std::is_class_v<T> {
  Fields(*this, record);
}
template <class T>
void Reader::operator()(std::shared_ptr<T>& p) {
  // The object is created without const so that it can be filled in, even when p points to a const
  // type; p is replaced only after the read.
  auto value = std::make_shared<std::remove_const_t<T>>();
  (*this)(*value);
  p = std::move(value);
}

// A message is its type code, then its fields.
template <class Out, class Variant>
void WriteMessage(Writer<Out>& w, const Variant& message) {
  std::visit(
      [&w](const auto& m) {
        // The code comes from the message type, not from its index in the variant, so alternatives
        // can be reordered without changing the wire format.
        w.Byte(std::decay_t<decltype(m)>::kType);
        w(m);
      },
      message);
}

// Builds the alternative whose type code is `type`.
template <class Variant, size_t I = 0>
bool DecodeAlternative(uint8_t type, Reader& r, Variant& out) {
  // The end of the recursion: every alternative has been compared and none has this code.
  if constexpr (I == std::variant_size_v<Variant>) {
    return false;
  } else {
    using T = std::variant_alternative_t<I, Variant>;
    // Alternatives are tried in order and the first match wins, so type codes must be unique
    // within one variant.
    if (T::kType != type)
      return DecodeAlternative<Variant, I + 1>(type, r, out);
    T message{};
    r(message);
    if (r.ok() && !r.AtEnd())
      r.Fail("bytes after the message");
    // A refused frame leaves the caller's message as it was.
    if (r.ok())
      out = std::move(message);
    // True means only that the type code is known; whether the body was well formed is left in the
    // reader's ok().
    return true;
  }
}

template <class Variant>
bool DecodeVariant(std::span<const uint8_t> frame, Variant& out, std::string* error) {
  Reader r(frame);
  const uint8_t type = r.Byte();
  // If reading the type byte itself failed, ok() skips the search, so the error reported is that
  // of the failed read and not an unknown type.
  if (r.ok() && !DecodeAlternative(type, r, out))
    r.Fail("unknown message type");
  if (!r.ok() && error)
    *error = r.error();
  return r.ok();
}

}  // namespace

// Appends to `out` without clearing it; RelayProtocol relies on this when it encodes a message
// behind a length byte it has already reserved.
void RoomCodec::Encode(const ClientMessage& message, Bytes& out) {
  Writer<Bytes> w(out);
  WriteMessage(w, message);
}
void RoomCodec::Encode(const ServiceMessage& message, Bytes& out) {
  Writer<Bytes> w(out);
  WriteMessage(w, message);
}

namespace {
template <class T>
size_t CountBytes(const T& value) {
  // Counts the value alone, with no message type code in front.
  ByteCount count;
  Writer<ByteCount> w(count);
  w(value);
  return count.n;
}
}  // namespace

// Includes the type code, so the result is the number of bytes Encode would append for this
// message. The overloads below measure a part of a message and leave that byte out.
size_t RoomCodec::EncodedSize(const ServiceMessage& message) {
  ByteCount count;
  Writer<ByteCount> w(count);
  WriteMessage(w, message);
  return count.n;
}
size_t RoomCodec::EncodedSize(const RoomInfo& entry) {
  return CountBytes(entry);
}
size_t RoomCodec::EncodedSize(const NetworkCreation& creation) {
  return CountBytes(creation);
}
size_t RoomCodec::EncodedSize(const PlayerInfo& player) {
  return CountBytes(player);
}
size_t RoomCodec::EncodedSize(const std::string& key, const WireScalar& value) {
  // A pair adds no bytes of its own, so the sum is the cost of one key and value entry: "Private"
  // with a boolean takes 1 + 7 for the key and 1 + 1 for the tagged value, 10 in all.
  return CountBytes(key) + CountBytes(value);
}

// Only the client message types are searched here, so a code found only among the service messages
// is refused as unknown.
bool RoomCodec::Decode(std::span<const uint8_t> frame, ClientMessage& out, std::string* error) {
  return DecodeVariant(frame, out, error);
}
bool RoomCodec::Decode(std::span<const uint8_t> frame, ServiceMessage& out, std::string* error) {
  return DecodeVariant(frame, out, error);
}

}  // namespace platform::net
