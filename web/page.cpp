/*
 * Decodes the Base64 page and script modules built into the program, maps file names to content
 * types and turns request paths into file paths under a root, refusing names that cannot be
 * served. The handlers then fill replies from these. The page and its modules come from buffers
 * decoded once and are sent with no-store. Support files go through the shared wwwFiles cache when
 * the context has one, and are read from disk at each request otherwise. wwwTree serves any file
 * under kWwwDir and writes the page token only into an index.html it served.
 */
#include "web/page.h"

#include <array>
#include <cctype>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/files.h"
#include "port/system.h"
#include "web/guard.h"
#include "web/handlers.h"

namespace varnok {

namespace {

constexpr std::string_view kNotFound = "404 page not found\n";

// The value of each Base64 character, or -1.
constexpr std::array<signed char, 256> base64Values() {
  // Every byte starts at -1, so any character outside the alphabet, '=' included, is rejected by
  // decodeBase64 wherever padding is not expected.
  std::array<signed char, 256> v{};
  for (auto& x : v) x = -1;
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < kAlphabet.size(); ++i)
    v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
  return v;
}
constexpr std::array<signed char, 256> kBase64Values = base64Values();

std::string lowerCase(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isRegularFile(const std::string& path) {
  return port::pathKind(path) == port::PathKind::file;
}

bool isDirectory(const std::string& path) {
  return port::pathKind(path) == port::PathKind::directory;
}

void notFound(webReply& reply) {
  reply.status = 404;
  reply.contentType = kTextPlain;
  reply.body = kNotFound;
}

// Names that Windows opens as devices in any directory, with or without an extension.
bool isDeviceName(std::string_view name) {
  std::string base = lowerCase(name.substr(0, name.find('.')));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (base == "con" || base == "prn" || base == "aux" || base == "nul" || base == "conin$" ||
      base == "conout$")
    return true;
  // Only four characters match: "com" or "lpt" followed by one digit from '0' to '9', so "com10"
  // passes.
  return base.size() == 4 && (base.starts_with("com") || base.starts_with("lpt")) &&
         base[3] >= '0' && base[3] <= '9';
}

bool isRefusedName(std::string_view name) {
  // The two-character view makes the embedded NUL part of the set, so a colon or a NUL byte
  // anywhere refuses the name.
  if (name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos) return true;
  if (name.find_first_not_of(". ") == std::string_view::npos) return true;  // "..", "...", " "
  return isDeviceName(name);
}

}  // namespace

// Text whose length is not a multiple of four fails at once. Padding is read only from the last
// one or two characters. Since non-empty text has at least four characters, text[size-2] is in
// range. Empty text decodes to empty output. out is written only on success.
Error decodeBase64(std::string_view text, std::string& out) {
  if (text.size() % 4 != 0) return "Base64 text length " + std::to_string(text.size());
  size_t padding = 0;
  if (!text.empty() && text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
  std::string decoded;
  decoded.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    uint32_t group = 0;
    for (size_t k = 0; k < 4; ++k) {
      unsigned char c = static_cast<unsigned char>(text[i + k]);
      // Padded positions of the last group are shifted in as zero bits, so the group still lines
      // up at 24 bits.
      if (last && k >= 4 - padding) {
        group <<= 6;
        continue;
      }
      if (kBase64Values[c] < 0) return "invalid Base64 character at " + std::to_string(i + k);
      group = (group << 6) | static_cast<uint32_t>(kBase64Values[c]);
    }
    decoded += static_cast<char>(group >> 16);
    // Eight characters ending in "==" give 3 bytes from the first group and 1 from the last, 4 in
    // all.
    if (!last || padding < 2) decoded += static_cast<char>((group >> 8) & 0xFF);
    if (!last || padding < 1) decoded += static_cast<char>(group & 0xFF);
  }
  out = std::move(decoded);
  return std::nullopt;
}

// Any decoding error ends the process with exit code 0 rather than serving a broken page.
std::string decodePageOrExit(std::string_view text) {
  std::string page;
  if (decodeBase64(text, page)) port::exitProcess(0);
  return page;
}

// The last line may have any length. Lines of 76, 76 and 10 characters decode one by one, but a
// middle line of 77 characters makes all of them be joined first.
std::string decodeEmbedded(const std::string_view* lines, std::size_t count) {
  // Line by line while every line but the last is whole groups of four (as the build writes
  // them), so that the text is never copied into one piece first.
  size_t chars = 0;
  bool whole = true;
  for (size_t i = 0; i < count; ++i) {
    chars += lines[i].size();
    if (i + 1 < count && lines[i].size() % 4 != 0) whole = false;
  }
  if (!whole) {
    std::string text;
    text.reserve(chars);
    for (size_t i = 0; i < count; ++i) text += lines[i];
    return decodePageOrExit(text);
  }
  std::string out;
  out.reserve(chars / 4 * 3);
  for (size_t i = 0; i < count; ++i) out += decodePageOrExit(lines[i]);
  return out;
}

std::string decodeIndexPage() {
  return decodeEmbedded(kEmbeddedPage, kEmbeddedPageLines);
}

// Scripts are keyed by the path they are served at. Because emplace keeps an existing entry, a
// second script with the same path is dropped.
std::shared_ptr<const pageScripts> decodePageScripts() {
  auto scripts = std::make_shared<pageScripts>();
  for (size_t i = 0; i < kEmbeddedScriptCount; ++i) {
    const embeddedFile& f = kEmbeddedScripts[i];
    scripts->emplace(std::string(f.path),
                     std::make_shared<const std::string>(decodeEmbedded(f.lines, f.count)));
  }
  return scripts;
}

// Only a dot after the last slash counts. "dir.v1/file" and a name without a dot get octet-stream,
// while "b.JS" is lowered to ".js" and gets application/javascript.
std::string contentTypeFor(std::string_view fileName) {
  size_t dot = fileName.find_last_of('.');
  size_t slash = fileName.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  static const std::vector<std::pair<std::string_view, std::string_view>> kTypes = {
      {".html", kTextHtml},
      {".htm", kTextHtml},
      {".js", "application/javascript"},
      {".mjs", "application/javascript"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", kTextPlain},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".xml", "text/xml; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  std::string ext = lowerCase(fileName.substr(dot));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

void serveFile(webReply& reply, const std::string& path) {
  // Only regular files are served. A directory or a read failure both give 404, never an error
  // status.
  if (!isRegularFile(path)) return notFound(reply);
  port::FileRead file = port::readFile(path);
  if (file.err) return notFound(reply);
  reply.status = 200;
  reply.contentType = contentTypeFor(path);
  reply.body = std::move(file.bytes);
}

// The path is split on both slashes. Empty and "." segments are skipped, and ".." is refused. With
// root "www", "/css//a.css" gives "www/css/a.css" and "/x/../y" gives none. An empty path gives
// the root itself.
std::optional<std::string> pathUnder(std::string_view root, std::string_view requestPath) {
  std::string path(root);
  while (!requestPath.empty()) {
    size_t sep = requestPath.find_first_of("/\\");
    std::string_view name = requestPath.substr(0, sep);
    requestPath = sep == std::string_view::npos ? std::string_view() : requestPath.substr(sep + 1);
    if (name.empty() || name == ".") continue;
    if (isRefusedName(name)) return std::nullopt;
    path += '/';
    path += name;
  }
  return path;
}

// Returns true only when an index.html was served with status 200. That tells the caller to write
// the token into it.
bool serveTree(webReply& reply, const webRequest& req, std::string_view root) {
  std::optional<std::string> path = pathUnder(root, req.path);
  if (!path) {
    notFound(reply);
    return false;
  }
  bool index = false;
  if (isDirectory(*path)) {
    *path += "/index.html";
    index = true;
  } else {
    size_t slash = path->find_last_of('/');
    index = path->substr(slash + 1) == "index.html";
  }
  serveFile(reply, *path);
  return index && reply.status == 200;
}

// ---------------------------------------------------------------------------------------------
// Handlers

namespace {

// The page carries the run's token; it is never cached, so that a reload after a restart of
// the program fetches the new one.
void noStore(webReply& reply) {
  reply.headers.emplace_back("Cache-Control", "no-store");
}

void supportFile(const webContext& ctx, webReply& reply, const char* name) {
  const std::string path = std::string(kWwwDir) + "/" + name;
  // Without a cache, each request reads the file again.
  if (!ctx.files) return serveFile(reply, path);
  std::shared_ptr<const std::string> bytes =
      ctx.files->bytesOf(path, [&reply, &path]() -> std::optional<std::string> {
        serveFile(reply, path);
        if (reply.status != 200) return std::nullopt;
        return std::exchange(reply.body, {});
      });
  if (!bytes) return;  // the reply is serveFile's
  reply.status = 200;
  reply.contentType = contentTypeFor(path);
  reply.shared = std::move(bytes);
}

}  // namespace

void indexPage(const webContext& ctx, const webRequest&, webReply& reply) {
  reply.status = 200;
  reply.contentType = kTextHtml;
  // With no page buffer, an empty shared buffer is sent instead, so the reply still uses shared.
  reply.shared = ctx.page ? ctx.page : std::make_shared<const std::string>();
  noStore(reply);
}

// A script module of the page, from the copy decoded at server start. Not cached either: a
// page of a newer program must not run with the modules of an older one.
void pageScript(const webContext& ctx, const webRequest& req, webReply& reply) {
  // The default iterator is never compared, because the next line tests for missing scripts first.
  auto it = ctx.scripts ? ctx.scripts->find(req.path) : pageScripts::const_iterator();
  if (!ctx.scripts || it == ctx.scripts->end()) return notFound(reply);
  reply.status = 200;
  reply.contentType = contentTypeFor(req.path);
  reply.shared = it->second;
  noStore(reply);
}

void jqueryPage(const webContext& ctx, const webRequest&, webReply& reply) {
  supportFile(ctx, reply, "jquery.js");
}

void spectrePage(const webContext& ctx, const webRequest&, webReply& reply) {
  supportFile(ctx, reply, "spectre.min.css");
}

void spectreExpPage(const webContext& ctx, const webRequest&, webReply& reply) {
  supportFile(ctx, reply, "spectre-exp.min.css");
}

void spectreIconsPage(const webContext& ctx, const webRequest&, webReply& reply) {
  supportFile(ctx, reply, "spectre-icons.min.css");
}

void helpPage(const webContext& ctx, const webRequest&, webReply& reply) {
  supportFile(ctx, reply, "help.html");
}

void wwwTree(const webContext& ctx, const webRequest& req, webReply& reply) {
  // Other files and 404 replies go out as serveTree left them. Only an index page gets the token
  // and no-store.
  if (!serveTree(reply, req, kWwwDir)) return;
  reply.body = withToken(reply.body, ctx.pageToken);
  noStore(reply);
}

}  // namespace varnok
