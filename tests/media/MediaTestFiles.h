/*
 * Shared helpers for tests that run real child processes: a scratch folder holding executable
 * scripts, a whole-file reader and a polling wait.
 */
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace platform::testing {

// A private folder for one test's helper scripts and their output, removed afterwards.
class ScratchDir {
 public:
  ScratchDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string. path_ is set only
    // on success, which is why fixtures assert that Path() is not empty.
    std::string pattern =
        (std::filesystem::temp_directory_path() / "threecard-media-XXXXXX").string();
    if (mkdtemp(pattern.data()))
      path_ = pattern;
  }
  ~ScratchDir() {
    // The error_code overload reports a failed removal without throwing from the destructor.
    std::error_code ec;
    if (!path_.empty())
      std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& Path() const { return path_; }

  std::filesystem::path WriteScript(const std::string& name, const std::string& body) const {
    const auto file = path_ / name;
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before anyone runs it.
    std::ofstream(file) << "#!/bin/sh\n" << body;
    chmod(file.c_str(), 0755);
    return file;
  }

 private:
  std::filesystem::path path_;
};

inline std::string ReadAll(const std::filesystem::path& file) {
  // A file that cannot be opened reads as an empty string.
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Polls `done` every few milliseconds for at most `seconds`.
template <class F>
bool WaitUntil(F done, double seconds = 5.0) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace platform::testing
