// threecard-relay: the room service for devices on the network.
#include <sys/resource.h>
#include <CLI/CLI.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "platform/cli/CliMain.h"
#include "servers/relay/RelayServer.h"

namespace {

// Serves until SIGTERM or SIGINT; 1 when the relay cannot start.
int Serve(const servers::relay::RelayServerOptions& options, rlim_t openFiles) {
  using servers::relay::RelayServer;
  std::signal(SIGPIPE, SIG_IGN);
  // Every device is a descriptor; a relay may hold as many as the system lets it (above the
  // hard limit too, where it runs with the right to raise it), or as many as it is told.
  rlimit limit{};
  if (openFiles > 0) {
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
      limit.rlim_cur = std::min(openFiles, limit.rlim_max);
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  } else if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    rlimit raised{1u << 18, 1u << 18};
    if (limit.rlim_max >= raised.rlim_max || setrlimit(RLIMIT_NOFILE, &raised) != 0) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);
    }
  }

  boost::asio::io_context io(1);
  RelayServer server(io, options, [](const std::string& line) { std::cerr << line << std::endl; });
  std::string error;
  if (!server.Start(&error)) {
    std::cerr << nlohmann::json{{"event", "start_failed"}, {"reason", error}}.dump() << std::endl;
    return 1;
  }
  std::cout << nlohmann::json{{"listening", server.Url()}}.dump() << std::endl;

  boost::asio::signal_set signals(io, SIGTERM, SIGINT);
  signals.async_wait([&](const boost::system::error_code& ec, int) {
    if (!ec)
      server.Stop("The relay is shutting down.");
  });
  // The other network threads are the server's own; they end once every device has gone.
  io.run();
  return 0;
}

}  // namespace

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
      ->capture_default_str();
  unsigned threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  cli.add_option("--threads", threads, "network threads (the room rules are shared by all)")
      ->check(CLI::Range(1u, 256u))
      ->capture_default_str();
  int64_t resumeWindowMs = options.resumeWindow.count();
  cli.add_option("--resume-window-ms", resumeWindowMs,
                 "how long after the relay last heard from a device it may take its seat up again; "
                 "0 for the silence limit")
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
  int exitCode = platform::cli::kExitOk;
  cli.callback([&] {
    if (options.tlsCert.empty() != options.tlsKey.empty())
      throw CLI::ValidationError("--tls-cert and --tls-key go together");
    options.threads = threads;
    options.gather = std::chrono::microseconds(gatherUs);
    options.resumeWindow = std::chrono::milliseconds(resumeWindowMs);
    options.masterGrace = std::chrono::milliseconds(masterGraceMs);
    exitCode = Serve(options, openFiles);
  });
  return platform::cli::RunCommandLine(cli, argc, argv, exitCode);
}
