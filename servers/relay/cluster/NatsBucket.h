#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct __natsConnection;
struct __jsCtx;
struct __kvStore;

namespace servers::relay::cluster {

// One JetStream key-value bucket over a NATS connection: the only calls the directory needs,
// each answering plainly whether the server acknowledged it. Calls block for at most the
// request time-out and may come from several threads at once (the client is thread-safe).
class NatsBucket {
 public:
  struct Options {
    std::vector<std::string> servers;  // nats://HOST:PORT, any of the cluster's
    std::string clientName;
    std::string bucket;
    int replicas = 3;
    // Age at which a key's last value expires; every update starts it again.
    int64_t ttlMs = 10000;
    int64_t requestTimeoutMs = 1000;
  };
  struct Entry {
    std::string value;
    uint64_t revision = 0;
    bool deleted = false;  // a delete or purge marker
  };
  enum class Outcome {
    Done,     // acknowledged: the revision is set
    Refused,  // the server answered no (the key exists, or its revision moved on)
    Unknown,  // no answer in time, or no connection: it may or may not have been stored
  };
  struct Write {
    Outcome outcome = Outcome::Unknown;
    uint64_t revision = 0;
    std::string error;
  };

  NatsBucket() = default;
  ~NatsBucket();
  NatsBucket(const NatsBucket&) = delete;
  NatsBucket& operator=(const NatsBucket&) = delete;

  // Connects (reconnecting for ever afterwards) and creates the bucket, or binds to it when it
  // exists already. False with `error` when either fails.
  bool Open(const Options& options, std::string* error);
  bool Connected() const;

  // Stores `value` only if `key` holds nothing.
  Write Create(const std::string& key, const std::string& value);
  // Stores `value` only if `key`'s last revision is `last`.
  Write Update(const std::string& key, const std::string& value, uint64_t last);
  // The key's last entry; nothing when it has none; `error` set (and nothing) when the server
  // could not be asked.
  std::optional<Entry> Get(const std::string& key, std::string* error);
  // The same, asked of the servers' current leader for the bucket: Get may be answered by any
  // copy, and one that is behind a write still shows what was there before it.
  std::optional<Entry> GetLatest(const std::string& key, std::string* error);
  // The bucket's configured age limit in milliseconds, as the server holds it; -1 if unknown.
  int64_t ServerTtlMs();

  __natsConnection* Connection() const { return nc_; }

 private:
  __natsConnection* nc_ = nullptr;
  __jsCtx* js_ = nullptr;
  __kvStore* kv_ = nullptr;
  std::string bucket_;
};

}  // namespace servers::relay::cluster
