// The consent box: its text and the one-box-at-a-time rule.
#include "app/consent_box.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/notice_texts.h"
#include "port/ui.h"
#include "services/locking.h"
#include "services/trace.h"

namespace varnok {

namespace {

// The most entries of one kind that the box lists, over all its sites, and the most sites
// it names; what is beyond is counted.
constexpr size_t kListedPerKind = 10;
constexpr size_t kListedSites = 10;
// The most characters of a command line, and of a name, that one line shows: beyond, its
// beginning and its end, which says what it starts and with what.
constexpr size_t kCommandLineChars = 160;
constexpr size_t kNameChars = 80;

// The code points of UTF-8 text; a byte that starts no valid sequence is one code point of
// its own (U+FFFD).
std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = n != 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      ok = (d & 0xC0) == 0x80;
      cp = (cp << 6) | (d & 0x3F);
    }
    if (ok && ((n == 2 && cp < 0x80) || (n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) ||
               cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
      ok = false;
    out.push_back(ok ? cp : 0xFFFD);
    i += ok ? n : 1;
  }
  return out;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Characters that would start a line of their own or reorder what follows: a request must not
// be able to write lines of the box's own text or turn a path around.
bool layoutCharacter(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
         (cp >= 0x2028 && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// text as one line of at most max characters: its beginning and end around " … " when
// longer.
std::string oneLine(std::string_view text, size_t max) {
  std::vector<char32_t> cps = codePoints(text);
  for (char32_t& cp : cps)
    if (layoutCharacter(cp)) cp = '?';
  std::string out;
  if (cps.size() <= max) {
    for (char32_t cp : cps) appendUtf8(out, cp);
    return out;
  }
  const size_t head = (max - 3) / 2, tail = max - 3 - head;
  for (size_t i = 0; i < head; ++i) appendUtf8(out, cps[i]);
  out += " … ";
  for (size_t i = cps.size() - tail; i < cps.size(); ++i) appendUtf8(out, cps[i]);
  return out;
}

// One kind of entry of one site: its heading with the count, as many lines as the budget left
// over all sites allows, and the count of the rest.
template <typename Record, typename Line>
void appendKind(std::string& out, const char* heading, const std::vector<Record>& entries,
                size_t& budget, Line line) {
  if (entries.empty()) return;
  out += "  ";
  out += heading;
  out += ' ' + std::to_string(entries.size()) + "개:\n";
  size_t shown = std::min(budget, entries.size());
  for (size_t i = 0; i < shown; ++i) out += "    · " + line(entries[i]) + '\n';
  budget -= shown;
  if (shown < entries.size()) out += "    외 " + std::to_string(entries.size() - shown) + "개\n";
}

std::string programLine(const Win32_Process& p) {
  return oneLine(p.Name, kNameChars) + texts::kConsentRuns +
         oneLine(p.CommandLine, kCommandLineChars);
}

std::string serviceLine(const Win32_Service& s) {
  return oneLine(s.Name, kNameChars);
}

const char* answerText(consentAnswer a) {
  switch (a) {
    case consentAnswer::allowed:
      return "yes";
    case consentAnswer::declined:
      return "no";
    case consentAnswer::timedOut:
      return "timeout";
    case consentAnswer::busy:
      return "busy";
  }
  return "no";
}

}  // namespace

std::string consentText(const std::vector<consentItem>& items) {
  std::vector<const consentItem*> adding;
  for (const consentItem& i : items)
    if (!i.programs.empty() || !i.services.empty() || !i.nsServices.empty()) adding.push_back(&i);
  std::string out = texts::kConsentIntro;
  size_t programs = kListedPerKind, services = kListedPerKind, nsServices = kListedPerKind;
  const size_t named = std::min(adding.size(), kListedSites);
  for (size_t k = 0; k < named; ++k) {
    const consentItem& i = *adding[k];
    out += texts::kConsentSite + oneLine(i.siteName, kNameChars) + '\n';
    appendKind(out, texts::kConsentPrograms, i.programs, programs, programLine);
    appendKind(out, texts::kConsentServices, i.services, services, serviceLine);
    appendKind(out, texts::kConsentNsServices, i.nsServices, nsServices, serviceLine);
  }
  if (named < adding.size()) {
    size_t p = 0, s = 0, ns = 0;
    for (size_t k = named; k < adding.size(); ++k) {
      p += adding[k]->programs.size();
      s += adding[k]->services.size();
      ns += adding[k]->nsServices.size();
    }
    out += "외 " + std::to_string(adding.size() - named) + "개 사이트: 프로그램 " +
           std::to_string(p) + "개, 서비스(정지가능) " + std::to_string(s) +
           "개, 서비스(정지불가) " + std::to_string(ns) + "개\n";
  }
  out += texts::kConsentQuestion;
  return out;
}

bool consentBox::takePlace() {
  mutexLock l(mu_);
  if (open_) return false;
  open_ = true;
  return true;
}

void consentBox::leavePlace() {
  mutexLock l(mu_);
  open_ = false;
}

consentAnswer consentBox::askStoreConsent(const std::vector<consentItem>& items,
                                          std::chrono::milliseconds timeout) {
  if (!addsAnything(items)) return consentAnswer::allowed;
  size_t sites = 0, programs = 0, services = 0, nsServices = 0;
  std::string names;
  for (const consentItem& i : items) {
    if (i.programs.empty() && i.services.empty() && i.nsServices.empty()) continue;
    if (sites++ < kListedSites)
      names += (names.empty() ? "" : ", ") + oneLine(i.siteName, kNameChars);
    programs += i.programs.size();
    services += i.services.size();
    nsServices += i.nsServices.size();
  }
  if (!takePlace()) {
    traceEvent("consent", {{"op", "busy"}, {"sites", names}});
    return consentAnswer::busy;
  }
  struct place {
    consentBox& box;
    ~place() { box.leavePlace(); }
  } held{*this};
  const std::string counts[] = {std::to_string(sites), std::to_string(programs),
                                std::to_string(services), std::to_string(nsServices),
                                std::to_string(timeout.count())};
  traceEvent("consent", {{"op", "asked"},
                         {"sites", names},
                         {"siteCount", counts[0]},
                         {"programs", counts[1]},
                         {"services", counts[2]},
                         {"nsServices", counts[3]},
                         {"timeoutMs", counts[4]}});
  port::YesNoResult r = port::askYesNo(consentText(items), texts::kConsentCaption, timeout);
  consentAnswer answer = r.err                                     ? consentAnswer::declined
                         : r.answer == port::YesNoAnswer::yes      ? consentAnswer::allowed
                         : r.answer == port::YesNoAnswer::timedOut ? consentAnswer::timedOut
                                                                   : consentAnswer::declined;
  traceEvent("consent",
             {{"op", "answer"}, {"answer", answerText(answer)}, {"error", r.err.value_or("")}});
  return answer;
}

}  // namespace varnok
