/*
 * Writes small files by way of a temporary one beside the target, and reads whole files back.
 * Write and Create share the same path: make sure of the folder, fill and flush the temporary
 * file, give it the final name, then flush the folder. They differ in that one naming step, where
 * Write uses rename and Create uses link. Failures come back as false with a message in `error`.
 */
#include "platform/store/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace platform::store {

namespace {
std::string Describe(const std::string& what, const std::filesystem::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}
}  // namespace

bool AtomicFile::EnsureFolder(const std::filesystem::path& folder, std::string& error) {
  if (folder.empty())
    return true;
  // With an error_code these filesystem calls report through `ec` instead of throwing.
  std::error_code ec;
  // A folder that is there already keeps the mode it has; only one made here gets 0700.
  if (std::filesystem::is_directory(folder, ec))
    return true;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "Cannot create folder " + folder.string() + ": " + ec.message();
    return false;
  }
  // Settings and credentials are the user's own business.
  ::chmod(folder.c_str(), 0700);
  return true;
}

namespace {

// The bytes in a fresh temporary file next to `path`, flushed and closed; its name in `temp`.
bool WriteTemporary(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                    std::string& temp, std::string& error) {
  // mkstemp swaps the six X's for a unique ending in place. The same folder means the same
  // filesystem, which rename and link both need.
  temp = path.string() + ".tmp-XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) {
    error = Describe("Cannot create", temp, errno);
    return false;
  }
  auto fail = [&](const char* what) {
    // The message is built first, as close and unlink may change errno.
    error = Describe(what, temp, errno);
    ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };
  // mkstemp makes the file for its owner only; fchmod then sets exactly `mode`, whatever the
  // umask.
  if (::fchmod(fd, mode) != 0)
    return fail("Cannot set the mode of");
  size_t written = 0;
  // write may take fewer bytes than offered: if 4096 of 10000 go out, the next turn starts at byte
  // 4096.
  while (written < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return fail("Cannot write");
    }
    written += static_cast<size_t>(n);
  }
  // The bytes must reach the disk before the name does, or a crash could leave the final name on
  // an incomplete file.
  if (::fsync(fd) != 0)
    return fail("Cannot flush");
  if (::close(fd) != 0) {
    error = Describe("Cannot close", temp, errno);
    ::unlink(temp.c_str());
    return false;
  }
  return true;
}

// A new name lives in the folder; flush it too so the file survives a power cut.
void FlushFolder(const std::filesystem::path& folder) {
  // A bare file name has an empty parent, which means the current folder.
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

}  // namespace

bool AtomicFile::Write(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                       std::string& error) {
  const auto folder = path.parent_path();
  if (!EnsureFolder(folder, error))
    return false;
  std::string temp;
  if (!WriteTemporary(path, bytes, mode, temp, error))
    return false;
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    error = Describe("Cannot replace", path, errno);
    ::unlink(temp.c_str());
    return false;
  }
  FlushFolder(folder);
  return true;
}

bool AtomicFile::Create(const std::filesystem::path& path, std::string_view bytes, mode_t mode,
                        bool& existed, std::string& error) {
  existed = false;
  const auto folder = path.parent_path();
  if (!EnsureFolder(folder, error))
    return false;
  std::string temp;
  if (!WriteTemporary(path, bytes, mode, temp, error))
    return false;
  // link() gives the complete file its name only if the name is free, in one step.
  const int linked = ::link(temp.c_str(), path.c_str());
  // Saved before unlink can overwrite it.
  const int err = errno;
  ::unlink(temp.c_str());
  if (linked != 0) {
    existed = err == EEXIST;
    error = Describe("Cannot create", path, err);
    return false;
  }
  FlushFolder(folder);
  return true;
}

bool AtomicFile::Read(const std::filesystem::path& path, std::string& bytes, bool& missing,
                      std::string& error) {
  missing = false;
  bytes.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // `error` is filled for a missing file too, so callers look at `missing` first.
    missing = errno == ENOENT;
    error = Describe("Cannot open", path, errno);
    return false;
  }
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      error = Describe("Cannot read", path, errno);
      ::close(fd);
      // `bytes` may hold the part read so far.
      return false;
    }
    if (n == 0)
      break;
    bytes.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

}  // namespace platform::store
