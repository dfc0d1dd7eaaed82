// threecard-relay: the room service for devices on the network.
#include <sys/resource.h>
#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/cli/CliMain.h"
#include "platform/net/RelayUrl.h"
#include "servers/metrics/MetricsEndpoint.h"
#include "servers/metrics/PrometheusText.h"
#include "servers/relay/RelayMetrics.h"
#include "servers/relay/RelayServer.h"
#ifdef THREECARD_RELAY_CLUSTER
#include "servers/relay/cluster/ClusterDirectory.h"
#endif

namespace {

// Joining a cluster: the NATS servers, this node's name and the address devices reach it at.
struct ClusterFlags {
  std::vector<std::string> nats;
  std::string nodeId;
  std::string advertise;
  int replicas = 3;
  int64_t leaseMs = 30000;
};

// Serves until SIGTERM or SIGINT; 1 when the relay cannot start. `metricsPort` below 0: no
// metrics endpoint.
int Serve(servers::relay::RelayServerOptions options, rlim_t openFiles, int metricsPort,
          const ClusterFlags& cluster) {
  using servers::relay::RelayServer;
  // Writing to a connection whose other end has gone raises SIGPIPE, which would end the process;
  // ignored, the write fails with an error instead.
  std::signal(SIGPIPE, SIG_IGN);
  // Every device is a descriptor; a relay may hold as many as the system lets it (above the
  // hard limit too, where it runs with the right to raise it), or as many as it is told.
  rlimit limit{};
  if (openFiles > 0) {
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      // Only the soft limit moves, and no higher than the hard one: 100000 asked under a hard
      // limit of 4096 gives 4096. A failure is let pass and the relay runs with the limit it has.
      limit.rlim_cur = std::min(openFiles, limit.rlim_max);
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  } else if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    rlimit raised{1u << 18, 1u << 18};
    // Tries to lift both limits to 262144 (1 << 18) unless the hard one is there already. Without
    // the right to do so, or with a higher hard limit, the soft limit goes up to the hard one: to
    // 4096 under a hard limit of 4096, to 1048576 under one of 1048576.
    if (limit.rlim_max >= raised.rlim_max || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  }

#ifdef THREECARD_RELAY_CLUSTER
  std::shared_ptr<servers::relay::cluster::ClusterDirectory> directory;
  if (!cluster.nats.empty()) {
    servers::relay::cluster::ClusterOptions c;
    c.nats = cluster.nats;
    c.nodeId = cluster.nodeId;
    c.advertise = cluster.advertise;
    c.replicas = cluster.replicas;
    c.lease = std::chrono::milliseconds(cluster.leaseMs);
    // A fifth of the lease, at most a second, so that one unanswered request cannot use up a
    // claim's lease: 30000 ms gives 1000, and the shortest lease allowed, 2000 ms, gives 400.
    c.requestTimeout = std::min(std::chrono::milliseconds(1000), c.lease / 5);
    directory = std::make_shared<servers::relay::cluster::ClusterDirectory>(
        c, [](const std::string& line) { std::cerr << line << std::endl; });
    std::string why;
    // Opened before the server listens, so a node that cannot join the cluster takes no devices.
    if (!directory->Open(&why)) {
      std::cerr << nlohmann::json{{"event", "start_failed"}, {"reason", why}}.dump() << std::endl;
      return 1;
    }
    options.directory = directory;
  }
#else
  (void)cluster;
#endif
  boost::asio::io_context io(1);
  RelayServer server(io, options, [](const std::string& line) { std::cerr << line << std::endl; });
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << nlohmann::json{{"event", "start_failed"}, {"reason", error}}.dump() << std::endl;
    return 1;
  }
  // The callbacks below hold this, the server and the directory by reference. All three are
  // declared before metrics and so are destroyed after it; keep that order.
  std::atomic<bool> stopping{false};
  servers::metrics::MetricsEndpoint metrics(
      [&] {
        servers::metrics::PrometheusText text;
        servers::relay::WriteRelayMetrics(server.Counters(), text);
#ifdef THREECARD_RELAY_CLUSTER
        if (directory)
          servers::relay::cluster::WriteClusterMetrics(directory->Counters(), text);
#endif
        return text.Text();
      },
      [&] {
        // Asked first, so a relay that is shutting down gives that as the reason even when NATS is
        // out of reach as well.
        if (stopping)
          return servers::metrics::MetricsEndpoint::Health{false, "shutting down"};
#ifdef THREECARD_RELAY_CLUSTER
        // Cut off from NATS the node cannot claim or renew rooms: a balancer should send
        // devices elsewhere.
        if (directory && !directory->Counters().connected)
          return servers::metrics::MetricsEndpoint::Health{false, "no NATS server reachable"};
#endif
        return servers::metrics::MetricsEndpoint::Health{true, "serving"};
      });
  // Serve's one line on standard output, while events and errors go to standard error, so a
  // program that starts the relay can read the address apart from the log.
  nlohmann::json announce{{"listening", server.Url()},
                          {"deal_key", options.dealKey ? options.dealKey->PublicHex() : ""}};
  if (metricsPort >= 0) {
    if (!metrics.Start(static_cast<uint16_t>(metricsPort), &error)) {
      std::cerr << nlohmann::json{{"event", "start_failed"}, {"reason", error}}.dump() << std::endl;
      // The server is already running by now, so it is stopped and io is run until it has no work
      // left before the locals are destroyed.
      server.Stop("The relay could not start.");
      io.run();
      return 1;
    }
    announce["metrics"] = metrics.Url();
  }
  // Printed once the server and, if asked for, the metrics endpoint have started, so reading it
  // means they are up; std::endl flushes it through a pipe at once.
  std::cout << announce.dump() << std::endl;

  // The signals arrive as ordinary handlers inside io.run(), not in a raw signal handler, so the
  // code that stops the server may lock and allocate.
  boost::asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec) {
      stopping = true;
      server.Stop("The relay is shutting down.");
    }
  });
  // The other network threads are the server's own; they end once every device has gone.
  io.run();
  return 0;
}

}  // namespace

// CLI11 writes each option into the variable bound to it, and capture_default_str takes the help's
// default from that variable's value at that moment, so a variable must hold its default before
// its option is added. The relay itself starts in the callback, after parsing.
int main(int argc, char** argv) {
  servers::relay::RelayServerOptions options;
  CLI::App cli{"threecard-relay: the room service that the devices of a table talk through",
               "threecard-relay"};
  cli.add_option("--host", options.host, "address to listen on")->capture_default_str();
  cli.add_option("--port", options.port, "port to listen on; 0 picks a free one")
      ->capture_default_str();
  cli.add_option("--tls-cert", options.tlsCert, "PEM certificate chain; with --tls-key, wss://")
      ->check(CLI::ExistingFile);
  cli.add_option("--tls-key", options.tlsKey, "PEM private key of the certificate")
      ->check(CLI::ExistingFile);
  cli.add_option("--max-frame", options.maxFrame, "largest frame a device may send, in bytes")
      ->check(CLI::Range(size_t{1024}, size_t{16} << 20))
      ->capture_default_str();
  cli.add_option("--max-rate", options.maxRate, "room messages per second a device may send")
      ->check(CLI::Range(1u, 1000000u))
      ->capture_default_str();
  cli.add_option("--max-byte-rate", options.maxByteRate,
                 "room message bytes per second a device may send")
      ->check(CLI::Range(uint32_t{1024}, uint32_t{1} << 30))
      ->capture_default_str();
  cli.add_option("--byte-burst", options.byteBurst,
                 "room message bytes a device may send at once; at least the largest message")
      ->check(
          CLI::Range(static_cast<uint32_t>(servers::relay::kRelayMaxMessage), uint32_t{1} << 30))
      ->capture_default_str();
  int64_t gatherUs = servers::relay::kRelayDefaultGather;
  cli.add_option("--gather-us", gatherUs,
                 "least microseconds between two rounds of sends on a busy network thread")
      ->check(CLI::Range(int64_t{0}, int64_t{100000}))
      ->capture_default_str();
  rlim_t openFiles = 0;
  cli.add_option("--open-files", openFiles,
                 "descriptors the relay may hold; 0 for as many as the system allows")
      ->check(platform::cli::WholeNumber<rlim_t>())
      ->capture_default_str();
  // -1 is outside the range the option accepts, so it can only mean that the option was not given;
  // 0 already means a free port.
  int metricsPort = -1;
  cli.add_option("--metrics-port", metricsPort,
                 "serve /metrics and /health on 127.0.0.1 at this port (0 picks a free one); "
                 "off when not given")
      ->check(CLI::Range(0, 65535));
  // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1. Two
  // hardware threads give 2 and 64 give 8; more must be asked for with --threads.
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  std::string dealKeyFile = "relay-deal.key";
  cli.add_option("--deal-key", dealKeyFile,
                 "file of the key private tables' deals are signed with; made on first start")
      ->capture_default_str();
  cli.add_option("--threads", threads, "network threads (the room rules are shared by all)")
      ->check(CLI::Range(1u, 256u))
      ->capture_default_str();
  cli.add_option("--room-affinity", options.roomAffinity,
                 "move a device that enters a room to the network thread of the room's others")
      ->capture_default_str();
  ClusterFlags cluster;
  cli.add_option("--nats", cluster.nats,
                 "join a cluster through these NATS servers (nats://HOST:PORT, comma-separated)")
      ->delimiter(',');
  cli.add_option("--node-id", cluster.nodeId, "this node's name in the cluster (unique)");
  cli.add_option("--advertise", cluster.advertise,
                 "the ws:// or wss:// address devices reach this node at");
  cli.add_option("--nats-replicas", cluster.replicas,
                 "copies of the room claims the NATS servers keep (at most their number)")
      ->check(CLI::Range(1, 5))
      ->capture_default_str();
  cli.add_option("--lease-ms", cluster.leaseMs,
                 "a room claim expires this long after its last renewal")
      ->check(CLI::Range(int64_t{2000}, int64_t{600000}))
      ->capture_default_str();
  // One flag with two spellings: the ! makes --no-resume store false in the same field.
  cli.add_flag("--resume,!--no-resume", options.resume,
               "keep the seat of a device whose link drops for the resume window (on by default; "
               "--no-resume: a lost link is a departure)");
  // Starts from the option's own default, so the help shows it and the conversion back in the
  // callback keeps it when the flag is not given.
  int64_t resumeWindowMs = options.resumeWindow.count();
  cli.add_option("--resume-window-ms", resumeWindowMs,
                 "how long after a device's link dropped it may take its seat up again; 0 for the "
                 "silence limit")
      ->check(CLI::Range(int64_t{0}, int64_t{600000}))
      ->capture_default_str();
  int64_t masterGraceMs = options.masterGrace.count();
  cli.add_option("--master-grace-ms", masterGraceMs,
                 "how long a room waits for an away master before another player takes the role")
      ->check(CLI::Range(int64_t{0}, int64_t{600000}))
      ->capture_default_str();
  cli.add_option("--replay-messages", options.replayMessages,
                 "messages kept for a device whose link is down")
      ->check(CLI::Range(size_t{1}, size_t{1} << 24))
      ->capture_default_str();
  cli.add_option("--replay-bytes", options.replayBytes,
                 "bytes kept for a device whose link is down")
      ->check(CLI::Range(size_t{1024}, size_t{1} << 30))
      ->capture_default_str();
  // A CLI11 callback returns nothing, so the result of Serve is handed out through this variable.
  int exitCode = platform::cli::kExitOk;
  platform::net::RelayUrl advertised;
  // Holds the checks that span several options, which a check on one option cannot make. They come
  // before the key file is loaded or made, so a wrong command line does not create one.
  cli.callback([&] {
    // True when exactly one of the two is given; both or neither pass.
    if (options.tlsCert.empty() != options.tlsKey.empty())
      throw CLI::ValidationError("--tls-cert and --tls-key go together");
    // Devices are sent to this address when their room is here; one they cannot connect to
    // would strand them.
    if (std::string why; !cluster.advertise.empty() &&
                         !platform::net::RelayUrl::Parse(cluster.advertise, advertised, why))
      throw CLI::ValidationError("--advertise: " + why);
    if (!cluster.nats.empty()) {
#ifndef THREECARD_RELAY_CLUSTER
      // Refused rather than ignored: the relay would otherwise run alone while its operator takes
      // it for part of a cluster.
      throw CLI::ValidationError("--nats: this relay was built without the NATS client");
#endif
      if (cluster.nodeId.empty() || cluster.advertise.empty())
        throw CLI::ValidationError("--nats needs --node-id and --advertise");
    } else if (!cluster.nodeId.empty() || !cluster.advertise.empty()) {
      throw CLI::ValidationError("--node-id and --advertise go with --nats");
    }
    options.threads = threads;
    std::string keyError;
    options.dealKey = platform::net::PrivateDealKey::LoadOrCreate(dealKeyFile, keyError);
    if (!options.dealKey) {
      std::cerr << nlohmann::json{{"event", "start_failed"}, {"reason", keyError}}.dump()
                << std::endl;
      exitCode = platform::cli::kExitFailed;
      return;
    }
    options.gather = std::chrono::microseconds(gatherUs);
    options.resumeWindow = std::chrono::milliseconds(resumeWindowMs);
    options.masterGrace = std::chrono::milliseconds(masterGraceMs);
    // Blocks until the relay has shut down. The options go by value, so the directory that Serve
    // adds stays in its own copy.
    exitCode = Serve(options, openFiles, metricsPort, cluster);
  });
  return platform::cli::RunCommandLine(cli, argc, argv, exitCode);
}
