// Files on POSIX systems (the host build).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "port/files.h"

namespace varnok::port {

FileRead readFile(const std::string& path) {
  FileRead r;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // Only ENOENT marks the file missing; any other open failure leaves err set without missing.
    r.missing = (errno == ENOENT);
    r.err = "cannot open " + path + ": " + std::strerror(errno);
    return r;
  }
  std::ostringstream buf;
  buf << in.rdbuf();
  // A read error leaves bytes empty even when part of the file was read.
  if (in.bad()) {
    r.err = "cannot read " + path;
    return r;
  }
  r.bytes = std::move(buf).str();
  return r;
}

// A rename over a file that others hold open works here: no attempt is ever held.
FileReplace replaceFileOnce(const std::string& path, std::string_view bytes) {
  // The temporary file sits beside path with ".tmp" appended, so the rename stays within one
  // directory; O_TRUNC empties a leftover from an earlier attempt.
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return {"cannot create " + tmp + ": " + std::strerror(errno)};
  size_t done = 0;
  // write may store fewer bytes than asked: the loop resumes at done, and an interrupted write
  // (EINTR) is tried again instead of failing.
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Error e = "cannot write " + tmp + ": " + std::strerror(errno);
      ::close(fd);
      ::unlink(tmp.c_str());
      return {e};
    }
    done += static_cast<size_t>(n);
  }
  // Flushing before the rename keeps a crash from leaving path naming a file whose content never
  // reached the disk.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(tmp.c_str());
    return {"cannot flush " + tmp};
  }
  // Each failure after the temporary file was created unlinks it, so path keeps its earlier
  // content.
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    Error e = "cannot replace " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return {e};
  }
  return {};
}

void pauseBeforeRetry(int ms) {
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

bool fileExists(const std::string& path) {
  struct stat st;
  // Any stat failure, a missing file or one that cannot be reached, counts as not existing.
  return ::stat(path.c_str(), &st) == 0;
}

PathKind pathKind(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return PathKind::none;
  if (S_ISREG(st.st_mode)) return PathKind::file;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::none;
}

Error moveFile(const std::string& from, const std::string& to) {
  // RENAME_NOREPLACE makes the rename fail when to already exists instead of replacing it.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
    return "cannot move " + from + " to " + to + ": " + std::strerror(errno);
  return std::nullopt;
}

FILE* openAppend(const std::string& path) {
  // "ab" appends in binary mode and creates the file when it is missing.
  return std::fopen(path.c_str(), "ab");
}

}  // namespace varnok::port
