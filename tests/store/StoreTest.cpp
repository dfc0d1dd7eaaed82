/*
 * Tests two file-backed stores, one for typed settings and one for sealed credentials, against
 * real folders on disk. Each fixture test works in its own temporary folder. Most follow one path:
 * save through one store object, then build a second on the same folder, so the value checked has
 * to come from the file and not from memory. The failure cases damage, remove or block files
 * between those two steps, then check what is read, what error is reported and which files remain.
 */
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/store/CredentialStore.h"
#include "platform/store/SettingsStore.h"

namespace platform::store {
namespace {

namespace fs = std::filesystem;

// A file that is missing or can't be opened gives an empty string, not a failure, so an
// expectation that some text is absent would also pass on an unreadable file.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A failed stat records a non-fatal failure and the zeroed struct then gives mode 0, so the
// caller's comparison still runs.
mode_t ModeOf(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  // Drops the file type and special bits: a regular file with st_mode 0100600 compares as 0600.
  return st.st_mode & 0777;
}

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests running in parallel processes out of each other's
    // folders.
    dir = fs::temp_directory_path() /
          ("threecard-store-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers and leaves the folder absent, so a test that writes files directly must
    // create it first, while the others rely on the store to do so.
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
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the store opens it.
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
  // A regular file in the folder's place blocks the write even when the tests run as root, which
  // permission bits would not.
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

  // This store stays open while the unnamed ones below read the folder, so each Set and Delete
  // must have reached the disk by the time it returns.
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
  // Changing one bit keeps the file's length and leading marker intact, so a check of size or
  // format alone would not notice it.
  sealed.back() ^= 1;
  std::ofstream(dir / CredentialStore::kFileName, std::ios::binary | std::ios::trunc) << sealed;
  CredentialStore tampered(dir);
  EXPECT_EQ(tampered.Get("password"), std::nullopt);
  EXPECT_NE(tampered.LastError(), "");
  // The next Set replaces the damaged file.
  EXPECT_TRUE(tampered.Set("password", "fresh"));
  EXPECT_EQ(CredentialStore(dir).Get("password"), "fresh");

  // The sealed file is whole again here; only the key is gone. The store must report that, then
  // still accept a new value.
  fs::remove(dir / CredentialStore::kKeyFileName);
  CredentialStore keyless(dir);
  EXPECT_EQ(keyless.Get("password"), std::nullopt);
  EXPECT_NE(keyless.LastError(), "");
  EXPECT_TRUE(keyless.Set("password", "new"));
  EXPECT_EQ(CredentialStore(dir).Get("password"), "new");
}

// Directory iteration has no specified order, so the names are sorted to let callers compare
// against a fixed list.
std::vector<std::string> FolderNames(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(StoreTest, SettingsFileIsReplacedWholeNeverRewrittenInPlace) {
  SettingsStore s(dir);
  ASSERT_TRUE(s.SetString("phone", "01712345678"));
  const std::string before = ReadAll(s.FilePath());
  // A second name for the old file: a store that wrote into it would change this one too.
  fs::create_hard_link(s.FilePath(), dir / "old-settings");
  // The new value has the same length as the old, so the linked copy is compared by content; its
  // size would show nothing.
  ASSERT_TRUE(s.SetString("phone", "01812345678"));
  EXPECT_EQ(ReadAll(dir / "old-settings"), before);
  EXPECT_EQ(SettingsStore(dir).GetString("phone"), "01812345678");
}

TEST_F(StoreTest, FailedSettingsWriteLeavesTheOldFileAndNoTemporary) {
  {
    SettingsStore s(dir);
    ASSERT_TRUE(s.SetString("phone", "01712345678"));
  }
  const std::string before = ReadAll(dir / SettingsStore::kFileName);
  // In a child with a file-size limit below what the new value needs, so the write itself
  // fails part way (EFBIG rather than the signal).
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    // The limit holds for the whole process, and an unprivileged process can't raise a lowered
    // hard limit again, hence the child.
    limit.rlim_cur = limit.rlim_max = 64;
    ::setrlimit(RLIMIT_FSIZE, &limit);
    SettingsStore s(dir);
    // The exit code carries the result to the parent: 0 for the expected error, 1 for a reported
    // save, 2 for any other error. Leaving through _exit skips TearDown, which would otherwise
    // delete the folder the parent still has to inspect.
    const bool saved = s.SetString("phone", std::string(4096, '7'));
    ::_exit(saved ? 1 : s.LastError().find("Cannot write") != std::string::npos ? 0 : 2);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the oversized write was reported saved";
  EXPECT_EQ(ReadAll(dir / SettingsStore::kFileName), before);
  EXPECT_EQ(FolderNames(dir), std::vector<std::string>{SettingsStore::kFileName});
}

// The nonce sits right after the five-byte format marker.
std::string NonceOf(const fs::path& sealedFile) {
  return ReadAll(sealedFile).substr(5, 24);
}

TEST_F(StoreTest, EverySaveSealsUnderAFreshNonce) {
  CredentialStore c(dir);
  std::vector<std::string> nonces, sealed;
  for (int i = 0; i < 4; ++i) {
    // The same entries each time: only the nonce can tell the files apart.
    ASSERT_TRUE(c.Set("password", "same")) << c.LastError();
    nonces.push_back(NonceOf(c.FilePath()));
    sealed.push_back(ReadAll(c.FilePath()));
  }
  // Sorting brings equal values together, so unique returns end() only if all four differ.
  std::sort(nonces.begin(), nonces.end());
  EXPECT_EQ(std::unique(nonces.begin(), nonces.end()), nonces.end());
  std::sort(sealed.begin(), sealed.end());
  EXPECT_EQ(std::unique(sealed.begin(), sealed.end()), sealed.end());
  // After the sort an all-zero nonce would come first, so this one check covers all four.
  EXPECT_NE(nonces[0], std::string(24, '\0'));
  EXPECT_EQ(CredentialStore(dir).Get("password"), "same");
}

TEST_F(StoreTest, SecretsAreKeptByteForByte) {
  const std::string secrets[] = {
      std::string("p\xFFss\xC3", 5),  // not UTF-8
      std::string("nul\0inside", 10),
      "\xE0\xA6\xAA\xE0\xA6\xBE\xE0\xA6\xB8",  // Bengali, valid UTF-8
      "",
  };
  // The folder is kept between rounds, so each secret replaces the previous one. The empty secret
  // must come back as an empty string, not as nullopt.
  for (const std::string& secret : secrets) {
    {
      CredentialStore c(dir);
      ASSERT_TRUE(c.Set("password", secret)) << c.LastError();
      // A second save makes the password pass through another rewrite of the file beside a
      // different entry.
      ASSERT_TRUE(c.Set("other", "x"));
    }
    EXPECT_EQ(CredentialStore(dir).Get("password"), secret);
  }
}

TEST_F(StoreTest, KeyFileOfTheWrongSizeIsReplacedWithAWarning) {
  // Empty, too short, and one byte over the 32 a key needs.
  for (const std::string& damaged : {std::string(), std::string(7, 'k'), std::string(33, 'k')}) {
    SCOPED_TRACE(damaged.size());
    fs::remove_all(dir);
    {
      CredentialStore c(dir);
      ASSERT_TRUE(c.Set("password", "old"));
    }
    // What a crash between creating and writing the key used to leave behind.
    std::ofstream(dir / CredentialStore::kKeyFileName, std::ios::binary | std::ios::trunc)
        << damaged;

    std::vector<std::string> warnings;
    // The callback holds a reference to the list, so the list is declared first and outlives the
    // store.
    CredentialStore c(dir, [&](const std::string& w) { warnings.push_back(w); });
    // The sealed file cannot be opened without its key: it reads as empty.
    EXPECT_EQ(c.Get("password"), std::nullopt);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("wrong size"), std::string::npos) << warnings[0];
    EXPECT_TRUE(c.Set("password", "new")) << c.LastError();
    EXPECT_EQ(warnings.size(), 1u) << "one warning per damaged key";
    EXPECT_EQ(fs::file_size(c.KeyPath()), 32u);
    EXPECT_EQ(ModeOf(c.KeyPath()), 0600u);
    EXPECT_EQ(CredentialStore(dir).Get("password"), "new");
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{CredentialStore::kFileName,
                                                          CredentialStore::kKeyFileName}));
  }
}

TEST_F(StoreTest, TwoStoresOnOneFolderShareOneKey) {
  // Both are constructed before either saves, so b was opened on a folder without a's entry.
  CredentialStore a(dir), b(dir);
  ASSERT_TRUE(a.Set("password", "from a"));
  // b made no key of its own: it reads a's, so nothing a sealed is locked out.
  ASSERT_TRUE(b.Set("other", "from b"));
  CredentialStore later(dir);
  EXPECT_EQ(later.Get("other"), "from b");
  EXPECT_EQ(FolderNames(dir),
            (std::vector<std::string>{CredentialStore::kFileName, CredentialStore::kKeyFileName}));
}

// The sealed form earlier versions wrote (a JSON object) still opens, so an update keeps the
// remembered password.
TEST_F(StoreTest, CredentialsSealedByTheEarlierFormStillOpen) {
  fs::create_directories(dir);
  // sodium_init returns 1 when already initialised, for instance by an earlier test, so only a
  // negative result is a failure.
  ASSERT_EQ(sodium_init() < 0, false);
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  randombytes_buf(key.data(), key.size());
  const std::string plain = R"({"password":"kept"})";
  // Marker, nonce, then tag and ciphertext: 5 + 24 + (16 + 19) = 64 bytes for this 19-byte text.
  // The string gets its full size here because the pointers taken below would dangle if it grew.
  std::string sealed = "TCCS1" + std::string(crypto_secretbox_NONCEBYTES, '\0') +
                       std::string(plain.size() + crypto_secretbox_MACBYTES, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(sealed.data() + 5);
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  // Writes the 16-byte tag first and the ciphertext after it, starting at offset 29.
  crypto_secretbox_easy(
      reinterpret_cast<unsigned char*>(sealed.data() + 5 + crypto_secretbox_NONCEBYTES),
      reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
      reinterpret_cast<const unsigned char*>(key.data()));
  std::ofstream(dir / CredentialStore::kKeyFileName, std::ios::binary) << key;
  std::ofstream(dir / CredentialStore::kFileName, std::ios::binary) << sealed;
  CredentialStore c(dir);
  EXPECT_EQ(c.Get("password"), "kept") << c.LastError();
}

}  // namespace
}  // namespace platform::store
