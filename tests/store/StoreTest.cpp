#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"

namespace platform::store {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("threecard-store-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_F(StoreTest, SettingsSurviveARestartWithTheirTypes) {
  {
    SettingsStore s(dir / "device");
    EXPECT_EQ(s.GetString("phone"), "");
    EXPECT_EQ(s.GetInt("selectedAvatar"), 0);
    EXPECT_TRUE(s.SetString("phone", "01712345678"));
    EXPECT_TRUE(s.SetInt("selectedAvatar", 5));
    EXPECT_EQ(s.LastError(), "");
  }
  SettingsStore again(dir / "device");
  EXPECT_EQ(again.GetString("phone"), "01712345678");
  EXPECT_EQ(again.GetInt("selectedAvatar"), 5);
  // A key read as the other type gives the fallback, never a conversion.
  EXPECT_EQ(again.GetInt("phone", -1), -1);
  EXPECT_EQ(again.GetString("selectedAvatar", "none"), "none");
  EXPECT_TRUE(again.DeleteKey("phone"));
  EXPECT_FALSE(SettingsStore(dir / "device").HasKey("phone"));
  // Written whole through a temporary: nothing else is left in the folder.
  for (const auto& e : fs::directory_iterator(dir / "device"))
    EXPECT_EQ(e.path().filename(), SettingsStore::kFileName);
  EXPECT_EQ(ModeOf(dir / "device"), 0700u);
}

TEST_F(StoreTest, DamagedSettingsFileIsSetAsideNotLost) {
  fs::create_directories(dir);
  std::ofstream(dir / SettingsStore::kFileName) << "{not json";
  SettingsStore s(dir);
  EXPECT_NE(s.LastError(), "");
  EXPECT_FALSE(s.HasKey("phone"));
  EXPECT_EQ(ReadAll(dir / "settings.json.corrupt"), "{not json");
  EXPECT_TRUE(s.SetString("phone", "017"));
  EXPECT_EQ(SettingsStore(dir).GetString("phone"), "017");
}

TEST_F(StoreTest, UnwritableFolderIsReportedAndTheValueKeptInMemory) {
  fs::create_directories(dir);
  std::ofstream(dir / "blocker") << "a file where a folder should be";
  SettingsStore s(dir / "blocker");
  EXPECT_FALSE(s.SetString("phone", "017"));
  EXPECT_NE(s.LastError(), "");
  EXPECT_EQ(s.GetString("phone"), "017");
}

TEST_F(StoreTest, PasswordIsSealedAndItsKeyIsOwnerOnly) {
  const std::string secret = "s3cret-Pass";
  {
    CredentialStore c(dir);
    EXPECT_EQ(c.Get("password"), std::nullopt);
    EXPECT_TRUE(c.Set("password", secret)) << c.LastError();
  }
  EXPECT_EQ(ModeOf(dir / CredentialStore::kKeyFileName), 0600u);
  EXPECT_EQ(ModeOf(dir / CredentialStore::kFileName), 0600u);
  EXPECT_EQ(fs::file_size(dir / CredentialStore::kKeyFileName), 32u);
  // At rest the secret appears in no file of the folder.
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(ReadAll(e.path()).find(secret), std::string::npos) << e.path();

  CredentialStore again(dir);
  EXPECT_EQ(again.Get("password"), secret);
  EXPECT_TRUE(again.Set("password", "other"));
  EXPECT_EQ(CredentialStore(dir).Get("password"), "other");
  EXPECT_TRUE(again.Delete("password"));
  EXPECT_EQ(CredentialStore(dir).Get("password"), std::nullopt);
}

TEST_F(StoreTest, TamperedOrKeylessCredentialsReadAsEmpty) {
  {
    CredentialStore c(dir);
    ASSERT_TRUE(c.Set("password", "abcd"));
  }
  // Flip one byte of the sealed text: authentication fails, nothing half-decrypted comes out.
  std::string sealed = ReadAll(dir / CredentialStore::kFileName);
  sealed.back() ^= 1;
  std::ofstream(dir / CredentialStore::kFileName, std::ios::binary | std::ios::trunc) << sealed;
  CredentialStore tampered(dir);
  EXPECT_EQ(tampered.Get("password"), std::nullopt);
  EXPECT_NE(tampered.LastError(), "");
  // The next Set replaces the damaged file.
  EXPECT_TRUE(tampered.Set("password", "fresh"));
  EXPECT_EQ(CredentialStore(dir).Get("password"), "fresh");

  fs::remove(dir / CredentialStore::kKeyFileName);
  CredentialStore keyless(dir);
  EXPECT_EQ(keyless.Get("password"), std::nullopt);
  EXPECT_NE(keyless.LastError(), "");
  EXPECT_TRUE(keyless.Set("password", "new"));
  EXPECT_EQ(CredentialStore(dir).Get("password"), "new");
}

}  // namespace
}  // namespace platform::store
