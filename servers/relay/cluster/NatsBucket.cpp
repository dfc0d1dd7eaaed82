#include "servers/relay/cluster/NatsBucket.h"

#include <algorithm>
#include <string_view>

#include <nats/nats.h>

namespace servers::relay::cluster {

namespace {

std::string Describe(natsStatus s) {
  std::string text = natsStatus_GetText(s);
  natsStatus status = NATS_OK;
  const char* last = nats_GetLastError(&status);
  // The thread's last error text may be an earlier call's: only this call's is added.
  if (last && *last && status == s)
    text += std::string(": ") + last;
  return text;
}

// Time-outs and lost connections leave a write's fate open; an answer from the server does not.
bool Answered(natsStatus s) {
  switch (s) {
    case NATS_TIMEOUT:
    case NATS_CONNECTION_CLOSED:
    case NATS_CONNECTION_DISCONNECTED:
    case NATS_NO_SERVER:
    case NATS_NO_RESPONDERS:
    case NATS_IO_ERROR:
    case NATS_STALE_CONNECTION:
      return false;
    default:
      return true;
  }
}

NatsBucket::Write Judged(natsStatus s, uint64_t revision) {
  NatsBucket::Write w;
  if (s == NATS_OK) {
    w.outcome = NatsBucket::Outcome::Done;
    w.revision = revision;
  } else {
    w.outcome = Answered(s) ? NatsBucket::Outcome::Refused : NatsBucket::Outcome::Unknown;
    w.error = Describe(s);
  }
  return w;
}

}  // namespace

NatsBucket::~NatsBucket() {
  if (kv_)
    kvStore_Destroy(kv_);
  if (js_)
    jsCtx_Destroy(js_);
  if (nc_) {
    natsConnection_Close(nc_);
    natsConnection_Destroy(nc_);
  }
}

bool NatsBucket::Open(const Options& o, std::string* error) {
  auto fail = [&](const std::string& what, natsStatus s) {
    if (error)
      *error = what + ": " + Describe(s);
    return false;
  };
  natsOptions* opts = nullptr;
  natsStatus s = natsOptions_Create(&opts);
  std::vector<const char*> servers;
  for (const auto& url : o.servers)
    servers.push_back(url.c_str());
  if (s == NATS_OK)
    s = natsOptions_SetServers(opts, servers.data(), static_cast<int>(servers.size()));
  if (s == NATS_OK)
    s = natsOptions_SetName(opts, o.clientName.c_str());
  if (s == NATS_OK)
    s = natsOptions_SetTimeout(opts, 2000);
  if (s == NATS_OK)
    s = natsOptions_SetMaxReconnect(opts, -1);
  if (s == NATS_OK)
    s = natsOptions_SetReconnectWait(opts, 250);
  // A server that is cut off (not closed) is only noticed by pings that go unanswered; by the
  // client's default that takes minutes, while every claim on the connection goes unrenewed and
  // its rooms end at the fence. Two missed pings a request time-out apart move the node to
  // another server long before that.
  if (s == NATS_OK)
    s = natsOptions_SetPingInterval(opts, std::max<int64_t>(250, o.requestTimeoutMs));
  if (s == NATS_OK)
    s = natsOptions_SetMaxPingsOut(opts, 2);
  if (s == NATS_OK)
    s = natsConnection_Connect(&nc_, opts);
  natsOptions_Destroy(opts);
  if (s != NATS_OK)
    return fail("cannot connect to NATS", s);
  jsOptions jo;
  jsOptions_Init(&jo);
  jo.Wait = o.requestTimeoutMs;
  s = natsConnection_JetStream(&js_, nc_, &jo);
  if (s != NATS_OK)
    return fail("cannot reach JetStream", s);
  kvConfig cfg;
  kvConfig_Init(&cfg);
  bucket_ = o.bucket;
  cfg.Bucket = o.bucket.c_str();
  cfg.Description = "threecard room claims";
  cfg.History = 1;
  cfg.TTL = o.ttlMs * 1000000;  // nanoseconds
  cfg.StorageType = js_FileStorage;
  cfg.Replicas = o.replicas;
  s = js_CreateKeyValue(&kv_, js_, &cfg);
  if (s != NATS_OK) {
    // Made already by another node (or with other settings by an operator): use it as it is.
    const std::string created = Describe(s);
    s = js_KeyValue(&kv_, js_, o.bucket.c_str());
    if (s != NATS_OK) {
      if (error)
        *error = "cannot create or open the bucket " + o.bucket + ": " + created;
      return false;
    }
  }
  return true;
}

bool NatsBucket::Connected() const {
  return nc_ && natsConnection_Status(nc_) == NATS_CONN_STATUS_CONNECTED;
}

NatsBucket::Write NatsBucket::Create(const std::string& key, const std::string& value) {
  uint64_t revision = 0;
  const natsStatus s =
      kvStore_Create(&revision, kv_, key.c_str(), value.data(), static_cast<int>(value.size()));
  return Judged(s, revision);
}

NatsBucket::Write NatsBucket::Update(const std::string& key, const std::string& value,
                                     uint64_t last) {
  uint64_t revision = 0;
  const natsStatus s = kvStore_Update(&revision, kv_, key.c_str(), value.data(),
                                      static_cast<int>(value.size()), last);
  return Judged(s, revision);
}

std::optional<NatsBucket::Entry> NatsBucket::Get(const std::string& key, std::string* error) {
  kvEntry* e = nullptr;
  const natsStatus s = kvStore_Get(&e, kv_, key.c_str());
  if (s == NATS_NOT_FOUND)
    return std::nullopt;
  if (s != NATS_OK) {
    if (error)
      *error = Describe(s);
    return std::nullopt;
  }
  Entry out;
  const char* v = kvEntry_ValueString(e);
  out.value = v ? v : "";
  out.revision = kvEntry_Revision(e);
  const auto op = kvEntry_Operation(e);
  out.deleted = op == kvOp_Delete || op == kvOp_Purge;
  kvEntry_Destroy(e);
  return out;
}

std::optional<NatsBucket::Entry> NatsBucket::GetLatest(const std::string& key, std::string* error) {
  // A key's entries are messages of the bucket's stream on the key's subject; the stream's
  // message API (unlike a direct get) is answered by its leader.
  const std::string stream = "KV_" + bucket_;
  const std::string subject = "$KV." + bucket_ + "." + key;
  natsMsg* m = nullptr;
  jsErrCode code = static_cast<jsErrCode>(0);
  const natsStatus s = js_GetLastMsg(&m, js_, stream.c_str(), subject.c_str(), nullptr, &code);
  if (s == NATS_NOT_FOUND)
    return std::nullopt;
  if (s != NATS_OK) {
    if (error)
      *error = Describe(s);
    return std::nullopt;
  }
  Entry out;
  if (const char* data = natsMsg_GetData(m))
    out.value.assign(data, static_cast<size_t>(natsMsg_GetDataLength(m)));
  out.revision = natsMsg_GetSequence(m);
  const char* op = nullptr;
  if (natsMsgHeader_Get(m, "KV-Operation", &op) == NATS_OK && op)
    out.deleted = std::string_view(op) == "DEL" || std::string_view(op) == "PURGE";
  natsMsg_Destroy(m);
  return out;
}

int64_t NatsBucket::ServerTtlMs() {
  kvStatus* st = nullptr;
  if (kvStore_Status(&st, kv_) != NATS_OK)
    return -1;
  const int64_t ttl = kvStatus_TTL(st) / 1000000;
  kvStatus_Destroy(st);
  return ttl;
}

}  // namespace servers::relay::cluster
