#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backend/BackendRequest.h"
#include "platform/http/CurlHttpClient.h"
#include "platform/json/JsonValue.h"
#include "servers/sandbox/PasswordHasher.h"
#include "servers/sandbox/SandboxServer.h"
#include "servers/sandbox/SandboxService.h"

namespace sandbox::testing {

using platform::http::HttpRequest;
using platform::http::HttpResponse;
using platform::json::JsonValue;

// The account most tests sign up and play with.
inline const std::string kPhone = "01712345678";

// A fresh folder per test, removed afterwards.
inline std::filesystem::path TestDir(const std::string& kind) {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() /
             ("threecard-sandbox-" + kind + "-" + std::to_string(::getpid()) + "-" +
              info->test_suite_name() + "-" + info->name());
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline JsonValue Parse(const std::string& text) {
  JsonValue v;
  std::string error;
  EXPECT_TRUE(JsonValue::Parse(text, v, error)) << text << ": " << error;
  return v;
}

// The service on a database file of its own, served on 127.0.0.1 at a free port, with its log
// kept for the test. Hashing runs at argon2id's minimum cost so the suite stays fast.
class SandboxTest : public ::testing::Test {
 protected:
  SandboxTest() : dir(TestDir("svc")) { OpenService(); }
  ~SandboxTest() override {
    StopService();
    std::filesystem::remove_all(dir);
  }

  // `port` 0 picks a free one; a restart passes the port it had, so clients find it again.
  void OpenService(int port = 0) {
    std::string error;
    service = SandboxService::Open({(dir / "sandbox.db").string(), PasswordHasher::Minimum(),
                                    [this](const std::string& line) {
                                      std::lock_guard lock(logMutex);
                                      log.push_back(line);
                                    }},
                                   error);
    ASSERT_TRUE(service) << error;
    server = std::make_unique<SandboxServer>(*service);
    ASSERT_TRUE(server->Bind("127.0.0.1", port, error)) << error;
    server->Start();
    base = server->Url();
  }
  void StopService() {
    // The client's idle keep-alive connection would otherwise hold the server's stop.
    curl = std::make_unique<platform::http::CurlHttpClient>();
    server.reset();
    service.reset();
  }

  // One request through the client's own curl client, answered or failed within 10 s.
  HttpResponse Send(const HttpRequest& request) {
    auto handle = curl->Send(request);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!handle.Done() && std::chrono::steady_clock::now() < deadline) {
      curl->WaitForActivity(20);
      curl->Poll();
    }
    EXPECT_TRUE(handle.Done()) << "no answer from " << request.url;
    return handle.Response();
  }
  // The client's request styles, pointed at this sandbox.
  HttpResponse Form(const std::string& path, const std::vector<backend::FormField>& fields) {
    return Send(backend::BackendRequest::FormPost(base + path, fields));
  }
  HttpResponse Json(const std::string& path, const std::string& text) {
    return Send(backend::BackendRequest::JsonPost(base + path, text));
  }
  HttpResponse Get(const std::string& path) {
    return Send(backend::BackendRequest::Get(base + path, true));
  }

  // The one-time code last written to the log for `phone`.
  std::string CodeFor(const std::string& phone) {
    std::lock_guard lock(logMutex);
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      JsonValue v;
      std::string error;
      if (JsonValue::Parse(*it, v, error) && v["event"].Text() == "otp" &&
          v["phone"].Text() == phone)
        return v["code"].Text();
    }
    return {};
  }
  // A verified account, as the operator's create-user makes it.
  void CreateUser(const std::string& phone, const std::string& password, int64_t balance) {
    auto r =
        service->CreateUser({"Player " + phone, phone + "@mail.example", phone, password, balance});
    ASSERT_TRUE(r.ok) << r.message;
  }

  std::filesystem::path dir;
  std::unique_ptr<SandboxService> service;
  std::unique_ptr<SandboxServer> server;
  std::string base;
  std::unique_ptr<platform::http::CurlHttpClient> curl =
      std::make_unique<platform::http::CurlHttpClient>();
  std::mutex logMutex;
  std::vector<std::string> log;
};

}  // namespace sandbox::testing
