// The unit tests' file layer (see fake_files.h): the disk through the standard library, with
// the scripted failures applied first.
#include "port/fake/fake_files.h"

#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "port/files.h"

namespace varnok::port {

namespace {
namespace fs = std::filesystem;
using Lock = recursiveLock;

// The one shared FakeFiles. Each function that touches faults or calls takes its recursive mutex.
FakeFiles* instance = new FakeFiles;  // never destroyed: tasks may still use it at exit

// The bytes are taken as UTF-8 through u8string, so on Windows the name is converted from UTF-8
// rather than from the narrow code page.
fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The error_code overload reports failures instead of throwing, and any failure counts as not
// existing.
bool exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(pathOf(path), ec);
}

// Whether the file's holder refuses this attempt; counts the attempt against holdWrites.
bool heldNow(const std::string& path) VARNOK_REQUIRES(instance->mu) {
  auto f = instance->faults.find(path);
  if (f == instance->faults.end() || f->second.holdWrites == 0) return false;
  // Example: holdWrites 2 refuses two attempts and lets the third through. A negative count is
  // never decremented, so it refuses every attempt.
  if (f->second.holdWrites > 0) --f->second.holdWrites;
  return true;
}
}  // namespace

FakeFiles& fakeFiles() {
  return *instance;
}

void resetFakeFiles() {
  Lock l(instance->mu);
  instance->faults.clear();
  instance->calls.clear();
}

FileRead readFile(const std::string& path) {
  Lock l(instance->mu);
  // Every read is recorded, also those that find no file or fail.
  instance->calls.push_back("read " + path);
  FileRead r;
  // The missing check comes first, so a scripted failReads on an absent file is not used up.
  if (!exists(path)) {
    r.missing = true;
    r.err = "cannot open " + path + ": not found";
    return r;
  }
  if (auto f = instance->faults.find(path); f != instance->faults.end() && f->second.failReads) {
    // Counted like holdWrites: a positive number counts down, a negative one fails every read.
    if (f->second.failReads > 0) --f->second.failReads;
    r.err = "cannot open " + path + ": the file is being used by another process";
    return r;
  }
  std::ifstream in(pathOf(path), std::ios::binary);
  if (!in) {
    r.err = "cannot open " + path;
    return r;
  }
  r.bytes.assign(std::istreambuf_iterator<char>(in), {});
  return r;
}

FileReplace replaceFileOnce(const std::string& path, std::string_view bytes) {
  Lock l(instance->mu);
  instance->calls.push_back("replace " + path);
  // writeFails is checked before heldNow, so a full disk uses up no held attempt. Only the held
  // case below sets the second field of the result.
  if (auto f = instance->faults.find(path); f != instance->faults.end() && f->second.writeFails)
    return {"cannot write " + path + ": the disk is full"};
  if (heldNow(path))
    return {"cannot replace " + path + ": the file is being used by another process", true};
  // Like the real layers: a temporary file beside the target, renamed over it.
  const fs::path tmp = pathOf(path + ".tmp");
  {
    // The inner scope closes the stream before the rename.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return {"cannot create " + path + ".tmp"};
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) return {"cannot write " + path + ".tmp"};
  }
  std::error_code ec;
  // If the rename fails, the temporary is removed so no ".tmp" file is left beside the target.
  fs::rename(tmp, pathOf(path), ec);
  if (ec) {
    fs::remove(tmp, ec);
    return {"cannot replace " + path};
  }
  return {};
}

// Only records the pause; it does not sleep.
void pauseBeforeRetry(int ms) {
  Lock l(instance->mu);
  instance->calls.push_back("wait " + std::to_string(ms));
}

bool fileExists(const std::string& path) {
  return exists(path);
}

// Neither this nor fileExists takes the lock, consults faults or records a call.
PathKind pathKind(const std::string& path) {
  std::error_code ec;
  fs::file_status st;
  try {
    st = fs::status(pathOf(path), ec);
  } catch (const std::exception&) {
    return PathKind::none;  // bytes that are not UTF-8 name no file (Windows' conversion throws)
  }
  if (ec) return PathKind::none;
  if (fs::is_regular_file(st)) return PathKind::file;
  if (fs::is_directory(st)) return PathKind::directory;
  return PathKind::none;
}

Error moveFile(const std::string& from, const std::string& to) {
  Lock l(instance->mu);
  instance->calls.push_back("move " + from + " " + to);
  if (auto f = instance->faults.find(from); f != instance->faults.end() && f->second.moveFails)
    return "cannot move " + from + ": the file is being used by another process";
  if (heldNow(from)) return "cannot move " + from + ": the file is being used by another process";
  // The move is refused when the target exists, whatever std::filesystem::rename would do on the
  // platform.
  if (exists(to)) return "cannot move " + from + " to " + to + ": the name is taken";
  std::error_code ec;
  fs::rename(pathOf(from), pathOf(to), ec);
  if (ec) return "cannot move " + from + " to " + to + ": " + ec.message();
  return std::nullopt;
}

// No lock, faults or record here. The caller owns and must close the returned FILE*.
FILE* openAppend(const std::string& path) {
#ifdef _WIN32
  return _wfopen(pathOf(path).c_str(), L"ab");
#else
  return std::fopen(path.c_str(), "ab");
#endif
}

}  // namespace varnok::port
