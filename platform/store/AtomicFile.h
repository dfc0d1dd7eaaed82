#pragma once

#include <sys/types.h>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform::store {

// Small files that are either wholly old or wholly new after a crash: the bytes go to a
// temporary file in the same folder, are flushed to disk, and the temporary replaces the target
// by rename. The folder is created (owner-only) when missing.
class AtomicFile {
 public:
  static bool Write(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                    std::string& error);
  // Like Write, but never replaces: when `path` already exists nothing changes and `existed` is
  // set (the file there is someone else's, complete). Two processes creating the same file at
  // once end with exactly one of their contents, never a mix or a short file.
  static bool Create(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                     bool& existed, std::string& error);
  // Whole file; false with `error` set when it cannot be read. A missing file sets `missing`.
  static bool Read(const std::filesystem::path& path, std::string& bytes, bool& missing,
                   std::string& error);
  static bool EnsureFolder(const std::filesystem::path& folder, std::string& error);
};

}  // namespace platform::store
