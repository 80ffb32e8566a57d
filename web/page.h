// The admin page and the files beside it: the page and its script modules embedded in the
// executable as Base64 and decoded when the server starts, the four support files read from the www
// directory, and in developer mode the whole www tree.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "port/error.h"
#include "web/http.h"

namespace varnok {

// The embedded page as the build wrote it: standard Base64 in lines (page_embedded.cpp).
extern const std::string_view kEmbeddedPage[];
extern const std::size_t kEmbeddedPageLines;

// A file embedded in the executable as Base64 lines (as the build writes them), with the path
// the server answers it at.
struct embeddedFile {
  std::string_view path;
  const std::string_view* lines;
  std::size_t count;
};

// The page's script modules (page_scripts.cpp): tables.js and the page's own modules.
extern const embeddedFile kEmbeddedScripts[];
extern const std::size_t kEmbeddedScriptCount;

// The directory beside the executable that holds jQuery, the style sheets and, in developer
// mode, the page itself.
inline constexpr const char* kWwwDir = "www";

// Decodes standard Base64 (RFC 4648 alphabet, "=" padding to a multiple of four characters).
Error decodeBase64(std::string_view text, std::string& out);

// Decodes text or, when it is not valid Base64, ends the process with status 0.
std::string decodePageOrExit(std::string_view text);

// The embedded page, decoded: a new copy at each call, for the server to make its own page from
// and let go, so that no decoded copy is kept beside the one it serves. Ends the process with
// status 0 when the embedded text is not valid Base64.
std::string decodeIndexPage();

// Embedded Base64 lines, decoded. Ends the process with status 0 when they are not valid
// Base64.
std::string decodeEmbedded(const std::string_view* lines, std::size_t count);

// The page's script modules, each decoded once, by the path they are served at: the server
// makes this when it starts and shares it with every reply.
std::shared_ptr<const pageScripts> decodePageScripts();

// The content type of a file name's extension.
std::string contentTypeFor(std::string_view fileName);

// Status 200 with the file's bytes and the type of its extension, or status 404 when it is
// missing or not a regular file. path is UTF-8, relative to the current directory.
void serveFile(webReply& reply, const std::string& path);

// The file under root that a request path names, following the rules of the developer-mode
// tree: "/" and "\" separate names, "." and empty names are skipped, and a name that could
// leave root or name a device ("..", anything with ":" or NUL, names of dots and spaces
// only, CON, NUL, COM1 and the like) gives none. The result uses "/" as separator.
std::optional<std::string> pathUnder(std::string_view root, std::string_view requestPath);

// The developer-mode route: the file that the path names under root, a directory by its
// index.html, status 404 for anything missing or refused. True when an index.html was served.
bool serveTree(webReply& reply, const webRequest& req, std::string_view root);

}  // namespace varnok
