// Load driver for the sandbox backend: absolute balance updates and sign-ins from N keep-alive
// clients over loopback, as devices at tables send them, optionally while --idle phones hold
// kept-alive connections open without sending anything. Starts its own server on a database
// file on disk unless --url names a running one. Prints one JSON line per mode.
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "servers/sandbox/PasswordHasher.h"
#include "servers/sandbox/SandboxServer.h"
#include "servers/sandbox/SandboxService.h"

namespace {

using Clock = std::chrono::steady_clock;
using sandbox::PasswordHasher;
using sandbox::SandboxService;

// Settings filled by the command line; the values here are the defaults it shows. An empty url
// means a server is started in this process, and dbDir, ops and memKib matter only then. The
// password hash cost starts at the hasher's interactive limits, with memory held in KiB and
// multiplied back to bytes when the service is opened.
struct Options {
  std::string url;
  std::string dbDir = std::filesystem::temp_directory_path().string();
  std::string mode = "both";
  int clients = 4;
  double seconds = 5;
  unsigned long long ops = PasswordHasher::Interactive().opsLimit;
  size_t memKib = PasswordHasher::Interactive().memLimitBytes / 1024;
  std::string phonePrefix = "0171000000";
  std::string password = "loadpass";
  int idle = 0;
};

// Phones that made one request each over keep-alive and then went quiet, as a phone does
// between its balance polls. Each is one open socket; nothing is sent while the load runs.
class IdlePhones {
 public:
  // Opens the connections one after another, each with a full request and answer before the next.
  // The answer is read to its end so that nothing is left in the socket, because Check takes
  // readable bytes as something the server sent later.
  IdlePhones(const std::string& host, int port, int count) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, host.c_str(), &addr.sin_addr);
    const std::string request = "GET /api/notice HTTP/1.1\r\nHost: load\r\n\r\n";
    for (int i = 0; i < count; ++i) {
      // Running out of descriptors ends the loop, as further tries would fare no better. Those
      // phones are not counted as failed, so opened plus failed can be less than the count asked
      // for.
      const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0)
        break;
      // The tests run in order and stop at the first failure. MSG_NOSIGNAL turns a send to a
      // closed peer into an error return, where a SIGPIPE would by default end the whole process.
      if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
          ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) !=
              static_cast<ssize_t>(request.size()) ||
          !ReadAnswer(fd)) {
        ::close(fd);
        ++failed_;
        continue;
      }
      fds_.push_back(fd);
    }
  }
  // The object owns its descriptors and closes them here, so a copy of it would close the same
  // numbers twice.
  ~IdlePhones() {
    for (int fd : fds_)
      ::close(fd);
  }
  int Opened() const { return static_cast<int>(fds_.size()); }
  int Failed() const { return failed_; }
  struct Held {
    int open = 0, closed = 0, reset = 0, data = 0;
  };
  // Which the server still holds (nothing to read, no hang-up), and what became of the rest.
  Held Check() const {
    std::vector<pollfd> p;
    for (int fd : fds_)
      p.push_back({fd, POLLIN, 0});
    ::poll(p.data(), p.size(), 0);
    Held h;
    for (const auto& x : p) {
      char c;
      if (x.revents == 0)
        ++h.open;
      else if (const ssize_t n = ::recv(x.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT); n > 0)
        ++h.data;
      else if (n == 0)
        ++h.closed;
      else
        ++h.reset;
    }
    // Each opened socket lands in exactly one count, so the four add up to Opened(). A socket with
    // unread bytes counts as data even if the server has closed it since, because the peek finds
    // the bytes first.
    return h;
  }

 private:
  // One whole answer: its header and Content-Length bytes of body.
  static bool ReadAnswer(int fd) {
    std::string got;
    char buf[4096];
    while (true) {
      pollfd p{fd, POLLIN, 0};
      // The five seconds apply to each wait for more bytes, not to the whole answer.
      if (::poll(&p, 1, 5000) != 1)
        return false;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0)
        return false;
      got.append(buf, static_cast<size_t>(n));
      const size_t end = got.find("\r\n\r\n");
      if (end == std::string::npos)
        continue;
      const size_t cl = got.find("Content-Length: ");
      // 16 is the length of "Content-Length: ", so the number starts right after it. With the
      // blank line at offset 80 and a length of 20, the answer is whole at 80 + 4 + 20 = 104
      // bytes. Without that header the body counts as empty.
      const size_t length = cl == std::string::npos ? 0 : std::stoul(got.substr(cl + 16));
      if (got.size() >= end + 4 + length)
        return got.rfind("HTTP/1.1 200", 0) == 0;
    }
  }
  std::vector<int> fds_;
  int failed_ = 0;
};

// What one client measured, and also the sum over all clients. Only successful requests add a
// latency, so latencyMs holds as many entries as ok counts. The consistent flag stays true for
// sign-ins, which have no balance to compare.
struct Result {
  uint64_t ok = 0, failed = 0;
  std::vector<double> latencyMs;
  bool consistent = true;
};

// With the default prefix, client 3 is 01710000003. Setup and load both build the number here, so
// the accounts created are the ones the clients use.
std::string Phone(const Options& o, int client) {
  return o.phonePrefix + std::to_string(client);
}

// One client: its own keep-alive connection, requests back to back until the time is up.
Result Drive(const Options& o, const std::string& host, int port, int client, bool update) {
  Result r;
  httplib::Client http(host, port);
  http.set_keep_alive(true);
  // Without this, small writes could be held back while waiting for acknowledgements, and that
  // delay would show up in the latencies.
  http.set_tcp_nodelay(true);
  const std::string phone = Phone(o, client);
  const auto end = Clock::now() + std::chrono::duration<double>(o.seconds);
  int64_t value = 0;
  // The clock is read only between requests, so one begun just before the end still runs to its
  // finish and is counted.
  while (Clock::now() < end) {
    const auto t0 = Clock::now();
    // Balances are sent as absolute values 1, 2, 3 and so on, overwriting what the account held.
    // The value rises for failed requests too, so the final check expects the last value tried,
    // not the number of successes.
    ++value;
    httplib::Result res =
        update ? http.Post("/api/balance/update",
                           "{\"user_id\":\"" + phone +
                               "\",\"balanceAmount\":" + std::to_string(value) + "}",
                           "application/json")
               : http.Post("/api/signin",
                           "phone=" + phone + "&password=" + o.password + "&version=load",
                           "application/x-www-form-urlencoded");
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // A 200 from HTTP alone is not enough: the JSON body carries its own status, which must be 200
    // as well. An empty result, when no answer came, counts as failed.
    if (res && res->status == 200 && res->body.find("\"status\":200") != std::string::npos) {
      ++r.ok;
      r.latencyMs.push_back(ms);
    } else {
      ++r.failed;
    }
  }
  if (update) {
    // The last value each client sent is what its account must hold.
    auto check = http.Get("/api/balance/" + phone);
    // The closing quote is part of the search, so an expected balance of 5 does not match an
    // account that holds 50.
    r.consistent = check && check->body.find("\"balance\":\"" + std::to_string(value) + "\"") !=
                                std::string::npos;
  }
  return r;
}

void RunMode(const Options& o, const std::string& host, int port, bool update) {
  // Sized before the threads start and not resized while they run: each thread writes only its own
  // slot, which is why no lock is needed. The slots are read after every join.
  std::vector<Result> results(static_cast<size_t>(o.clients));
  std::vector<std::thread> threads;
  const auto t0 = Clock::now();
  for (int c = 0; c < o.clients; ++c)
    threads.emplace_back(
        [&, c] { results[static_cast<size_t>(c)] = Drive(o, host, port, c, update); });
  for (auto& t : threads)
    t.join();
  // Measured rather than taken from the seconds option, because it also covers thread start,
  // requests that overrun the end and the final balance reads. The rate per second is divided by
  // this figure.
  const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
  Result all;
  for (auto& r : results) {
    all.ok += r.ok;
    all.failed += r.failed;
    all.consistent = all.consistent && r.consistent;
    all.latencyMs.insert(all.latencyMs.end(), r.latencyMs.begin(), r.latencyMs.end());
  }
  std::sort(all.latencyMs.begin(), all.latencyMs.end());
  // Takes the value at index p times the count, rounded down, from the sorted list. For 200
  // latencies, 0.5 gives index 100 and 0.99 gives index 198. The clamp keeps a p of 1 within the
  // list, and an empty list gives 0.
  auto pct = [&](double p) {
    if (all.latencyMs.empty())
      return 0.0;
    return all
        .latencyMs[std::min(all.latencyMs.size() - 1,
                            static_cast<size_t>(p * static_cast<double>(all.latencyMs.size())))];
  };
  std::cout << "{\"mode\":\"" << (update ? "balance_update" : "signin")
            << "\",\"clients\":" << o.clients << ",\"seconds\":" << elapsed << ",\"ok\":" << all.ok
            << ",\"failed\":" << all.failed
            << ",\"per_second\":" << static_cast<double>(all.ok) / elapsed
            << ",\"p50_ms\":" << pct(0.5) << ",\"p99_ms\":" << pct(0.99);
  if (update)
    std::cout << ",\"consistent\":" << (all.consistent ? "true" : "false");
  std::cout << "}\n" << std::flush;
}

// Whether an answer's time tells which phones have accounts: the median time of sign-ins with
// an unknown phone against a wrong password, and of code checks for an unknown phone against a
// pending account. Then, with the server started here (whose log holds the code), a run of
// wrong guesses at one account followed by its right code.
void RunGuessing(const Options& o, const std::string& host, int port,
                 const std::function<std::string(const std::string&)>& codeFor) {
  httplib::Client http(host, port);
  http.set_keep_alive(true);
  const char* form = "application/x-www-form-urlencoded";
  // Registered but not verified, so it stays pending for the code timings. The later run of
  // guesses uses another number, so the wrong codes sent here are not spent on that account.
  const std::string pending = o.phonePrefix + "99";
  http.Post("/api/register",
            "name=G&email=g%40x&phone=" + pending + "&password=guess1&password_confirmation=guess1",
            form);
  auto median = [&](const std::string& path, const std::string& body, int runs) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
      const auto t0 = Clock::now();
      http.Post(path, body, form);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    // For eight runs this is index 4, the upper of the two middle values. At least one run is
    // needed, or there would be no element to read.
    return ms[ms.size() / 2];
  };
  // Eight of each: the code checks stay within what one address may get wrong.
  const int runs = 8;
  // Each left side of << is evaluated before its right side, so the four probes run one after
  // another in the order printed, over the same connection.
  std::cout << "{\"mode\":\"timing\",\"runs\":" << runs << ",\"signin_unknown_ms\":"
            << median("/api/signin", "phone=" + o.phonePrefix + "98&password=x", runs)
            << ",\"signin_wrong_password_ms\":"
            << median("/api/signin", "phone=" + Phone(o, 0) + "&password=wrong", runs)
            << ",\"code_unknown_ms\":"
            << median("/api/verifying", "user_id=" + o.phonePrefix + "98&otp=000000", runs)
            << ",\"code_pending_ms\":"
            << median("/api/verifying", "user_id=" + pending + "&otp=000000", runs) << "}\n"
            << std::flush;
  // Without a way to look up the code, as with a server named by --url, only the timings are
  // possible.
  if (!codeFor)
    return;
  const std::string target = o.phonePrefix + "97";
  http.Post("/api/register",
            "name=G&email=g%40x&phone=" + target + "&password=guess1&password_confirmation=guess1",
            form);
  const std::string code = codeFor(target);
  int sent = 0;
  // Counts requests sent, not numbers tried, so skipping the right code still leaves 200 wrong
  // ones. If the code were 100005, the guesses would run from 100000 to 100200 without it.
  for (int guess = 100000; sent < 200; ++guess) {
    if (std::to_string(guess) == code)
      continue;
    http.Post("/api/verifying", "user_id=" + target + "&otp=" + std::to_string(guess), form);
    ++sent;
  }
  auto right = http.Post("/api/verifying", "user_id=" + target + "&otp=" + code, form);
  // The server's answer is printed unquoted as a JSON value, so the line shows what the right code
  // gets after the wrong ones. A missing answer prints as null.
  std::cout << "{\"mode\":\"guessing\",\"wrong_guesses\":" << sent
            << ",\"right_code_answer\":" << (right ? right->body : std::string("null")) << "}\n"
            << std::flush;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App cli{"sandbox_load: balance updates and sign-ins against the sandbox backend"};
  cli.add_option("--url", o.url,
                 "http://HOST:PORT of a running sandbox whose accounts PREFIX0.. exist with "
                 "--password; without it a server is started here");
  cli.add_option("--db-dir", o.dbDir, "Folder for the database of the server started here")
      ->capture_default_str();
  cli.add_option("--mode", o.mode,
                 "update, signin, both, or guessing (answer times by account state, and a run "
                 "of wrong codes)")
      ->check(CLI::IsMember({"update", "signin", "both", "guessing"}))
      ->capture_default_str();
  cli.add_option("--clients", o.clients, "Keep-alive clients")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  cli.add_option("--idle", o.idle,
                 "Kept-alive connections opened first and held idle through every mode")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  cli.add_option("--seconds", o.seconds, "Length of each mode")
      ->check(CLI::PositiveNumber)
      ->capture_default_str();
  cli.add_option("--pwhash-ops", o.ops, "argon2id passes of the server started here")
      ->capture_default_str();
  cli.add_option("--pwhash-mem-kib", o.memKib, "argon2id memory of the server started here")
      ->capture_default_str();
  cli.add_option("--phone-prefix", o.phonePrefix, "Accounts are PREFIX0, PREFIX1, ...")
      ->capture_default_str();
  cli.add_option("--password", o.password, "Password of those accounts")->capture_default_str();
  try {
    cli.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = cli.exit(e);
    // Asking for help also arrives as an exception, with exit code 0. Real usage errors all become
    // 2, which keeps them apart from the 1 returned when the server cannot be set up.
    return code == 0 ? 0 : 2;
  }

  // Each idle phone is a descriptor here and, with the server started here, one more there.
  const int fileLimit = sandbox::SandboxServer::RaiseOpenFileLimit();
  // For 1000 idle phones the limit should be at least 2 * 1000 + 256 = 2256, the 256 leaving room
  // for everything else. A lower limit only warns, and the run goes on.
  if (o.idle > 0 && fileLimit >= 0 && fileLimit < 2 * o.idle + 256)
    std::cerr << "warning: the open-file limit is " << fileLimit << "\n";
  std::unique_ptr<SandboxService> service;
  // Guards codes, which the service's log callback appends to and the code lookup reads.
  std::mutex codesMutex;
  std::vector<std::string> codes;  // the service's log lines
  std::unique_ptr<sandbox::SandboxServer> server;
  std::filesystem::path dbFile;
  std::string host = "127.0.0.1";
  int port = 0;
  if (o.url.empty()) {
    // The process id in the name keeps runs at the same time from sharing a database.
    dbFile =
        std::filesystem::path(o.dbDir) / ("sandbox-load-" + std::to_string(::getpid()) + ".db");
    std::string error;
    service = SandboxService::Open({dbFile.string(),
                                    {o.ops, o.memKib * 1024},
                                    [&](const std::string& line) {
                                      std::lock_guard lock(codesMutex);
                                      codes.push_back(line);
                                    }},
                                   error);
    if (!service) {
      std::cerr << "error: " << error << '\n';
      return 1;
    }
    // Accounts are made directly on the service before the server starts, so every load client has
    // one by its first request and setup stays out of the measured time.
    for (int c = 0; c < o.clients; ++c) {
      auto made =
          service->CreateUser({"Load " + std::to_string(c), "", Phone(o, c), o.password, 0});
      if (!made.ok) {
        std::cerr << "error: " << made.message << '\n';
        return 1;
      }
    }
    server = std::make_unique<sandbox::SandboxServer>(*service);
    // Port 0 leaves the choice to the system, so no fixed port can clash. The number chosen is
    // read back from the server below.
    if (!server->Bind(host, 0, error)) {
      std::cerr << "error: " << error << '\n';
      return 1;
    }
    server->Start();
    port = server->Port();
    // Goes to stderr, like the warnings and errors, so that stdout carries only JSON lines.
    std::cerr << "serving " << server->Url() << " on " << dbFile.string() << '\n';
  } else {
    const std::string prefix = "http://";
    const size_t colon = o.url.rfind(':');
    if (o.url.rfind(prefix, 0) != 0 || colon == std::string::npos || colon < prefix.size()) {
      std::cerr << "error: --url must be http://HOST:PORT\n";
      return 2;
    }
    host = o.url.substr(prefix.size(), colon - prefix.size());
    port = std::atoi(o.url.c_str() + colon + 1);
  }

  std::unique_ptr<IdlePhones> idle;
  if (o.idle > 0) {
    const auto t0 = Clock::now();
    idle = std::make_unique<IdlePhones>(host, port, o.idle);
    std::cout << "{\"mode\":\"idle_open\",\"wanted\":" << o.idle << ",\"opened\":" << idle->Opened()
              << ",\"failed\":" << idle->Failed()
              << ",\"seconds\":" << std::chrono::duration<double>(Clock::now() - t0).count()
              << "}\n"
              << std::flush;
  }
  if (o.mode == "guessing") {
    // Stays empty when no service runs in this process, which RunGuessing tests before it starts
    // guessing.
    std::function<std::string(const std::string&)> codeFor;
    if (service)
      codeFor = [&](const std::string& phone) {
        std::lock_guard lock(codesMutex);
        // Relies on the log line having the code straight after the phone, as in
        // "phone":"017100000097","code":"123456". The six characters after the match are the code.
        const std::string key = "\"phone\":\"" + phone + "\",\"code\":\"";
        // Searches from the newest line back, so a phone with several codes in the log gets its
        // latest.
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
          if (size_t at = it->find(key); at != std::string::npos)
            return it->substr(at + key.size(), 6);
        return std::string();
      };
    RunGuessing(o, host, port, codeFor);
  } else {
    // Testing for the other mode lets "both" pass the two conditions: updates run first, then
    // sign-ins.
    if (o.mode != "signin")
      RunMode(o, host, port, true);
    if (o.mode != "update")
      RunMode(o, host, port, false);
  }
  if (idle) {
    // Must come before the server is stopped, or connections it closes on shutdown would be
    // counted as lost under load.
    const auto held = idle->Check();
    std::cout << "{\"mode\":\"idle_held\",\"opened\":" << idle->Opened()
              << ",\"still_open\":" << held.open << ",\"closed\":" << held.closed
              << ",\"reset\":" << held.reset << ",\"sent_data\":" << held.data << "}\n"
              << std::flush;
  }
  idle.reset();

  // The server was built on a reference to the service, so it has to go first.
  server.reset();
  service.reset();
  // The path is empty when --url was given, so nothing is deleted then. The two suffixes are
  // SQLite's write-ahead log and shared-memory files; removing one that does not exist is not an
  // error. The service is already gone here, so it no longer uses the database.
  if (!dbFile.empty())
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(dbFile.string() + suffix);
  return 0;
}
