// threecard-sandbox: the game backend's HTTP contract over SQLite, for development and demos,
// plus the operator's commands on the same database.
#include <pthread.h>
#include <signal.h>
#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/cli/CliMain.h"
#include "platform/json/JsonText.h"
#include "servers/metrics/MetricsEndpoint.h"
#include "servers/metrics/PrometheusText.h"
#include "servers/sandbox/PasswordHasher.h"
#include "servers/sandbox/SandboxServer.h"
#include "servers/sandbox/SandboxService.h"

namespace {

using platform::json::JsonText;
using sandbox::PasswordHasher;
using sandbox::SandboxService;

// Log lines come from every server thread; each is written whole.
void LogLine(const std::string& line) {
  // One mutex shared by all callers. Being function-local it is built on the first call, and C++
  // makes that safe when several threads arrive together.
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::cerr << line << '\n' << std::flush;
}

// The password hash cost as two command-line options. Memory is given in KiB on the command line
// and in bytes to the hasher, so it is divided by 1024 for the default and multiplied back in
// Cost().
struct CostOptions {
  unsigned long long ops = PasswordHasher::Interactive().opsLimit;
  size_t memKib = PasswordHasher::Interactive().memLimitBytes / 1024;

  // CLI11 keeps references to ops and memKib and writes them while parsing, so this object has to
  // outlive the parse; main holds it in a shared_ptr for that reason.
  void Add(CLI::App& sub) {
    sub.add_option("--pwhash-ops", ops, "argon2id passes (default: libsodium's interactive level)")
        ->check(platform::cli::WholeNumber<unsigned long long>())
        ->capture_default_str();
    sub.add_option("--pwhash-mem-kib", memKib,
                   "argon2id memory in KiB (default: libsodium's interactive level)")
        ->check(platform::cli::WholeNumber<size_t>())
        ->capture_default_str();
  }
  // Read after parsing: 1024 KiB on the command line becomes 1048576 bytes here.
  PasswordHasher::Cost Cost() const { return {ops, memKib * 1024}; }
};

// Returns null after printing the reason, so a caller has nothing left to report and turns null
// into exit code 1.
std::unique_ptr<SandboxService> OpenService(const std::string& db, const CostOptions& cost) {
  std::string error;
  auto service = SandboxService::Open({db, cost.Cost(), LogLine}, error);
  if (!service)
    std::cerr << "error: " << error << '\n';
  return service;
}

// Turns an outcome into an exit code: the message goes to standard output with 0, or to standard
// error with 1, so a script reading the output does not take an error for a result.
int Report(const SandboxService::Outcome& outcome) {
  if (!outcome.ok) {
    std::cerr << "error: " << outcome.message << '\n';
    return 1;
  }
  std::cout << outcome.message << '\n';
  return 0;
}

struct ServeOptions {
  std::string db;
  std::string host = "127.0.0.1";
  int port = 0;
  bool seedDemo = false;
  int metricsPort = -1;  // below 0: no metrics endpoint
  std::string demoPhone = "01700000000";
  std::string demoPassword = "demo1234";
  CostOptions cost;
};

// Runs the server until a signal arrives or it ends by itself. The steps build on each other:
// block signals, open the database, seed, bind, start the metrics, print the address line, then
// accept. A failure before accepting returns 1 with its reason on standard error.
int Serve(const ServeOptions& o) {
  // Signals are taken by one thread with sigwait, so the server threads never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // A new thread inherits the signal mask of the thread that starts it, so this has to precede
  // anything that may start one. A thread started earlier could still take SIGTERM by its default
  // action and end the process without the orderly stop below.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // Every phone that keeps its connection open is a descriptor; the default soft limit would
  // refuse the thousand-and-somethingth.
  sandbox::SandboxServer::RaiseOpenFileLimit();
  auto service = OpenService(o.db, o.cost);
  if (!service)
    return 1;
  if (o.seedDemo) {
    const auto seeded = service->SeedDemo(o.demoPhone, o.demoPassword);
    if (!seeded.ok) {
      std::cerr << "error: " << seeded.message << '\n';
      return 1;
    }
  }
  // Locals are destroyed in reverse order: the metrics endpoint, whose callbacks hold a reference
  // to the server, goes first, then the server, then the service it was given.
  sandbox::SandboxServer server(*service, LogLine);
  std::string error;
  if (!server.Bind(o.host, o.port, error)) {
    std::cerr << "error: " << error << '\n';
    return 1;
  }
  servers::metrics::MetricsEndpoint metrics(
      [&server] {
        // All figures of one scrape come from this single reading.
        const auto c = server.Read();
        servers::metrics::PrometheusText t;
        t.Gauge("threecard_sandbox_connections", "HTTP connections open now.",
                static_cast<double>(c.connections));
        t.Counter("threecard_sandbox_connections_accepted_total",
                  "HTTP connections accepted since start.", c.accepted);
        t.Counter("threecard_sandbox_accept_failed_total",
                  "Times accepting a connection failed (out of descriptors and the like).",
                  c.acceptFailed);
        t.Family("threecard_sandbox_answers_total", "counter", "Answers sent, by status class.");
        // The order has to match the indexes of c.answered: 0 is ok, 1 is client_error, 2 is
        // server_error. The three samples share the one family declared above.
        const char* classes[] = {"ok", "client_error", "server_error"};
        for (int i = 0; i < 3; ++i)
          t.Sample("threecard_sandbox_answers_total", {{"class", classes[i]}},
                   static_cast<double>(c.answered[i]));
        t.Counter("threecard_sandbox_refused_unread_total",
                  "Requests refused before the service saw them (limits, unreadable).",
                  c.refusedUnread);
        t.Histogram("threecard_sandbox_answer_seconds",
                    "From a whole request read to its answer worked out.", c.answerTime);
        return t.Text();
      },
      [&server] {
        if (server.Serving())
          return servers::metrics::MetricsEndpoint::Health{true, "serving"};
        return servers::metrics::MetricsEndpoint::Health{false, "not accepting"};
      });
  // One JSON object built in pieces; the closing brace is added when it is printed. The URLs are
  // asked for after Bind and Start, because port 0 leaves the choice of port to them.
  std::string line = "{\"listening\":" + JsonText::Quote(server.Url());
  if (o.metricsPort >= 0) {
    // The cast cannot cut the value: the option accepts 0 to 65535, and the negative default is
    // excluded by the test above.
    if (!metrics.Start(static_cast<uint16_t>(o.metricsPort), &error)) {
      std::cerr << "error: " << error << '\n';
      return 1;
    }
    line += ",\"metrics\":" + JsonText::Quote(metrics.Url());
  }
  if (o.seedDemo)
    line += ",\"demo\":{\"phone\":" + JsonText::Quote(o.demoPhone) +
            ",\"password\":" + JsonText::Quote(o.demoPassword) + "}";
  // Flushed at once, since standard output to a pipe is buffered and a parent process waiting for
  // the address would otherwise see nothing while the server runs.
  std::cout << line << "}\n" << std::flush;
  LogLine("{\"event\":\"started\",\"url\":" + JsonText::Quote(server.Url()) +
          ",\"db\":" + JsonText::Quote(o.db) + "}");
  if (o.host != "127.0.0.1" && o.host != "::1" && o.host != "localhost")
    LogLine(
        "{\"event\":\"warning\",\"message\":\"listening beyond loopback: anyone who "
        "reaches this port can set any account's balance\"}");

  std::atomic<bool> finished{false};
  std::thread stopper([&] {
    int signal = 0;
    // A blocked signal that came before this thread existed stays pending and is taken here, so an
    // early stop request is not lost.
    sigwait(&stopSignals, &signal);
    LogLine("{\"event\":\"stopping\",\"signal\":" + std::to_string(signal) + "}");
    // Stop() does nothing until the server has begun accepting; ask until it has ended.
    while (!finished) {
      server.Stop();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  // Blocks until the server has ended, by the stopper's Stop() or on its own.
  const bool ok = server.Run();
  // Set before the wake-up below, so a stopper woken by it finds the loop condition false and does
  // not call Stop(). It still logs a stopping line in that case.
  finished = true;
  // Wakes the stopper when the server ended on its own rather than by a signal.
  pthread_kill(stopper.native_handle(), SIGTERM);
  // The stopper uses this function's locals by reference, so it has to be gone before they are.
  stopper.join();
  LogLine("{\"event\":\"stopped\"}");
  if (!ok) {
    std::cerr << "error: the server stopped unexpectedly\n";
    return 1;
  }
  return 0;
}

}  // namespace

// Declares the subcommands and hands the parse to RunCommandLine. Each subcommand's callback
// stores its result in exitCode, which is captured by reference and therefore has to live until
// the parse is over.
int main(int argc, char** argv) {
  CLI::App cli{
      "threecard-sandbox: the game backend for development and demos, over SQLite. Anyone who "
      "can reach it can set any account's balance: keep it on loopback or a private network.",
      "threecard-sandbox"};
  int exitCode = platform::cli::kExitOk;

  // Option values live in shared_ptrs that the callbacks copy, so they exist both while CLI11
  // writes them and when a callback reads them.
  auto serve = std::make_shared<ServeOptions>();
  auto* s = cli.add_subcommand("serve", "Serve the backend over HTTP");
  s->add_option("--db", serve->db, "SQLite database file (created when missing)")->required();
  s->add_option("--port", serve->port, "TCP port; 0 picks a free one")
      ->required()
      ->check(CLI::Range(0, 65535));
  s->add_option("--host", serve->host, "Address to listen on")->capture_default_str();
  s->add_option("--metrics-port", serve->metricsPort,
                "Serve /metrics and /health on 127.0.0.1 at this port (0 picks a free one); off "
                "when not given")
      ->check(CLI::Range(0, 65535));
  s->add_flag("--seed-demo", serve->seedDemo,
              "Create a verified demo account with a balance, a notice and support contacts "
              "(once)");
  s->add_option("--demo-phone", serve->demoPhone, "Phone of the demo account")
      ->capture_default_str();
  s->add_option("--demo-password", serve->demoPassword, "Password of the demo account")
      ->capture_default_str();
  serve->cost.Add(*s);
  s->callback([serve, &exitCode] { exitCode = Serve(*serve); });

  // Operator commands: each opens the database directly, also while a server runs on it.
  auto db = std::make_shared<std::string>();
  // Shared by the operator commands, but just create-user offers it as options; the others open
  // the service with the defaults.
  auto cost = std::make_shared<CostOptions>();
  // Adds a subcommand with the required --db option. All commands made here write to the same
  // string, which run() reads.
  auto withDb = [&](const char* name, const char* help) {
    auto* sub = cli.add_subcommand(name, help);
    sub->add_option("--db", *db, "SQLite database file")->required();
    return sub;
  };
  // Wraps a job as a callback: the database is opened when the command runs, after its options are
  // parsed, and the job's return value becomes the exit code. If opening fails the job is skipped
  // and the code is 1.
  auto run = [db, cost, &exitCode](auto job) {
    return [db, cost, &exitCode, job] {
      auto service = OpenService(*db, *cost);
      exitCode = service ? job(*service) : 1;
    };
  };

  withDb("users", "List the accounts, one JSON object per line")
      ->callback(run([](SandboxService& svc) {
        for (const auto& line : svc.ListUsers())
          std::cout << line << '\n';
        return 0;
      }));
  withDb("pending", "List pending deposits and withdrawals, one JSON object per line")
      ->callback(run([](SandboxService& svc) {
        for (const auto& line : svc.ListPending())
          std::cout << line << '\n';
        return 0;
      }));

  withDb("reports", "List the stored win and house-cut reports, one JSON object per line")
      ->callback(run([](SandboxService& svc) {
        for (const auto& line : svc.ListReports())
          std::cout << line << '\n';
        return 0;
      }));

  withDb("unpaid",
         "List the wins the table hosts could not pay (the winner had left), one JSON object per "
         "line; settle them by hand")
      ->callback(run([](SandboxService& svc) {
        for (const auto& line : svc.ListUnpaidWins())
          std::cout << line << '\n';
        return 0;
      }));

  auto id = std::make_shared<int64_t>(0);
  // Four commands from one table of name, request kind and decision. They share one id, read when
  // the callback runs.
  for (auto [name, kind, approve] :
       {std::tuple{"approve-deposit", SandboxService::RequestKind::Deposit, true},
        std::tuple{"reject-deposit", SandboxService::RequestKind::Deposit, false},
        std::tuple{"approve-withdrawal", SandboxService::RequestKind::Withdrawal, true},
        std::tuple{"reject-withdrawal", SandboxService::RequestKind::Withdrawal, false}}) {
    auto* sub = withDb(name, approve ? "Approve a pending request (by its id)"
                                     : "Reject a pending request (by its id)");
    sub->add_option("id", *id, "Request id, as `pending` lists it")
        ->required()
        ->check(platform::cli::WholeNumber<int64_t>());
    // The init-captures copy the two values, because C++17 does not let a lambda capture a
    // structured binding by name, and the loop variables are gone when the callback runs.
    sub->callback(run([id, kind = kind, approve = approve](SandboxService& svc) {
      return Report(svc.Decide(kind, *id, approve));
    }));
  }

  auto notice = std::make_shared<std::string>();
  auto* n = withDb("set-notice", "Set the notice the main menu shows");
  n->add_option("message", *notice, "Notice text")->required();
  n->callback(run([notice](SandboxService& svc) { return Report(svc.SetNotice(*notice)); }));

  struct Support {
    std::string telegram, whatsapp, email;
    bool inactive = false;
  };
  auto support = std::make_shared<Support>();
  auto* sp = withDb("set-support", "Set the support contacts");
  sp->add_option("--telegram", support->telegram, "Telegram user name, without @")->required();
  sp->add_option("--whatsapp", support->whatsapp, "WhatsApp number")->required();
  sp->add_option("--email", support->email, "E-mail address")->required();
  sp->add_flag("--inactive", support->inactive, "Mark the contacts inactive");
  // The flag says inactive while SetSupport takes active, hence the negation: without --inactive
  // the contacts are set as active.
  sp->callback(run([support](SandboxService& svc) {
    return Report(
        svc.SetSupport(support->telegram, support->whatsapp, support->email, !support->inactive));
  }));

  // first is the wallet type and second the receiving number.
  auto wallet = std::make_shared<std::pair<std::string, std::string>>();
  auto* dn = withDb("set-deposit-number", "Set the receiving number of one wallet");
  dn->add_option("type", wallet->first, "bKash, Nagad or Rocket")->required();
  dn->add_option("number", wallet->second, "Receiving number")->required();
  dn->callback(run([wallet](SandboxService& svc) {
    return Report(svc.SetDepositNumber(wallet->first, wallet->second));
  }));

  auto user = std::make_shared<SandboxService::NewUser>();
  auto* cu = withDb("create-user", "Create a verified account with a balance");
  cu->add_option("--phone", user->phone, "Phone number")->required();
  cu->add_option("--password", user->password, "Password; - reads it from standard input")
      ->required();
  cu->add_option("--name", user->name, "Display name")->required();
  cu->add_option("--email", user->email, "E-mail address");
  cu->add_option("--balance", user->balance, "Starting balance")->check(CLI::NonNegativeNumber);
  cost->Add(*cu);
  // A password of "-" is replaced by one line of standard input without its newline, which keeps
  // the real one out of the process's argument list.
  cu->callback(run([user](SandboxService& svc) {
    if (user->password == "-")
      std::getline(std::cin, user->password);
    return Report(svc.CreateUser(*user));
  }));

  return platform::cli::RunCommandLine(cli, argc, argv, exitCode);
}
