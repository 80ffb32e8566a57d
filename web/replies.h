// The records of the API's replies and the keys they are written with (store/json_writer.h):
// each field is one key of the reply, in the order the page and other clients read them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "store/json_codec.h"
#include "store/json_writer.h"
#include "store/records.h"

namespace varnok {

// {"Error":code}: a refusal, or "" beside the figures of a success.
struct errorReply {
  std::string Error;
};
constexpr auto jsonFields(const errorReply*) {
  return std::tuple{jsonMember("Error", &errorReply::Error)};
}

// ---- Captures and the site list

// An entry that passes skip, and why.
struct guardedEntry {
  std::string Name;
  std::string Why;
};
constexpr auto jsonFields(const guardedEntry*) {
  return std::tuple{jsonMember("Name", &guardedEntry::Name), jsonMember("Why", &guardedEntry::Why)};
}

struct guardedProcess {
  uint32_t ProcessId = 0;
  std::string Name;
  std::string Why;
};
constexpr auto jsonFields(const guardedProcess*) {
  return std::tuple{jsonMember("ProcessId", &guardedProcess::ProcessId),
                    jsonMember("Name", &guardedProcess::Name),
                    jsonMember("Why", &guardedProcess::Why)};
}

// A running process that came without a command line.
struct unstartableProcess {
  uint32_t ProcessId = 0;
  std::string Name;
};
constexpr auto jsonFields(const unstartableProcess*) {
  return std::tuple{jsonMember("ProcessId", &unstartableProcess::ProcessId),
                    jsonMember("Name", &unstartableProcess::Name)};
}

// A stored program that has no command line.
struct namedEntry {
  std::string Name;
};
constexpr auto jsonFields(const namedEntry*) {
  return std::tuple{jsonMember("Name", &namedEntry::Name)};
}

// What a capture's snapshot holds that passes never touch.
struct guardedSnapshot {
  std::vector<guardedProcess> Process;
  std::vector<guardedEntry> Service;
};
constexpr auto jsonFields(const guardedSnapshot*) {
  return std::tuple{jsonMember("Process", &guardedSnapshot::Process),
                    jsonMember("Service", &guardedSnapshot::Service)};
}

// "/getProcess": the snapshot with its marks.
struct snapshotReply {
  OptList<Win32_Process> Process;
  OptList<Win32_Service> Service;
  std::vector<unstartableProcess> NoCommandLine;
  guardedSnapshot Guarded;
};
constexpr auto jsonFields(const snapshotReply*) {
  return std::tuple{jsonMember("Process", &snapshotReply::Process),
                    jsonMember("Service", &snapshotReply::Service),
                    jsonMember("NoCommandLine", &snapshotReply::NoCommandLine),
                    jsonMember("Guarded", &snapshotReply::Guarded)};
}

// The entries of one profile that passes skip.
struct guardedProfile {
  std::vector<guardedEntry> Process;
  std::vector<guardedEntry> Service;
  std::vector<guardedEntry> NsService;
};
constexpr auto jsonFields(const guardedProfile*) {
  return std::tuple{jsonMember("Process", &guardedProfile::Process),
                    jsonMember("Service", &guardedProfile::Service),
                    jsonMember("NsService", &guardedProfile::NsService)};
}

// What running plug-ins use: Bytes absent (null) when processes run yet none could be read;
// Shared only per profile.
struct memoryReply {
  std::optional<uint64_t> Bytes;
  int Read = 0;
  int Unread = 0;
  std::optional<std::vector<std::string>> Shared;
};
constexpr auto jsonFields(const memoryReply*) {
  return std::tuple{
      jsonMember("Bytes", &memoryReply::Bytes), jsonMember("Read", &memoryReply::Read),
      jsonMember("Unread", &memoryReply::Unread), jsonMemberOrNone("Shared", &memoryReply::Shared)};
}

// "/getTargetList". Targets is the store's list as the codec wrote it under the store's lock;
// Backups is there only when a file's earlier content was kept.
struct targetListReply {
  jsonText Targets;
  std::vector<oneTargetCnt> Count;
  std::vector<std::vector<namedEntry>> NoCommandLine;
  std::vector<guardedProfile> Guarded;
  std::vector<memoryReply> Memory;
  memoryReply MemoryTotal;
  std::optional<std::vector<std::string>> Backups;
};
constexpr auto jsonFields(const targetListReply*) {
  return std::tuple{jsonMember("Targets", &targetListReply::Targets),
                    jsonMember("Count", &targetListReply::Count),
                    jsonMember("NoCommandLine", &targetListReply::NoCommandLine),
                    jsonMember("Guarded", &targetListReply::Guarded),
                    jsonMember("Memory", &targetListReply::Memory),
                    jsonMember("MemoryTotal", &targetListReply::MemoryTotal),
                    jsonMemberOrNone("Backups", &targetListReply::Backups)};
}

// ---- The activity list

struct passReply {
  int64_t Time = 0;
  std::string Kind;
  std::string Trigger;
  std::vector<std::string> Sites;
  uint64_t SiteCount = 0;
  int Programs = 0;
  int Services = 0;
  int Removals = 0;
  std::optional<uint64_t> Freed;
  int FreedUnread = 0;
};
constexpr auto jsonFields(const passReply*) {
  return std::tuple{jsonMember("Time", &passReply::Time),
                    jsonMember("Kind", &passReply::Kind),
                    jsonMember("Trigger", &passReply::Trigger),
                    jsonMember("Sites", &passReply::Sites),
                    jsonMember("SiteCount", &passReply::SiteCount),
                    jsonMember("Programs", &passReply::Programs),
                    jsonMember("Services", &passReply::Services),
                    jsonMember("Removals", &passReply::Removals),
                    jsonMember("Freed", &passReply::Freed),
                    jsonMember("FreedUnread", &passReply::FreedUnread)};
}

struct activityReply {
  uint64_t Recorded = 0;
  std::vector<passReply> Passes;
};
constexpr auto jsonFields(const activityReply*) {
  return std::tuple{jsonMember("Recorded", &activityReply::Recorded),
                    jsonMember("Passes", &activityReply::Passes)};
}

// ---- What is installed

struct installedProductReply {
  std::string DisplayName;
  std::string Publisher;
  std::string InstallLocation;
  std::string FolderFrom;
  std::vector<Win32_Process> Process;
  std::vector<Win32_Service> Service;
};
constexpr auto jsonFields(const installedProductReply*) {
  return std::tuple{jsonMember("DisplayName", &installedProductReply::DisplayName),
                    jsonMember("Publisher", &installedProductReply::Publisher),
                    jsonMember("InstallLocation", &installedProductReply::InstallLocation),
                    jsonMember("FolderFrom", &installedProductReply::FolderFrom),
                    jsonMember("Process", &installedProductReply::Process),
                    jsonMember("Service", &installedProductReply::Service)};
}

struct installedReply {
  std::vector<installedProductReply> Products;
  std::vector<Win32_Process> Process;
  std::vector<Win32_Service> Service;
  std::vector<uint32_t> NoCommandLine;
  std::string Error;
};
constexpr auto jsonFields(const installedReply*) {
  return std::tuple{jsonMember("Products", &installedReply::Products),
                    jsonMember("Process", &installedReply::Process),
                    jsonMember("Service", &installedReply::Service),
                    jsonMember("NoCommandLine", &installedReply::NoCommandLine),
                    jsonMember("Error", &installedReply::Error)};
}

// ---- Sharing profiles

// This PC's view of a service that a shared profile lists: the live service's own texts when
// one of that Name is found, else only the file's Name.
struct sharedServiceView {
  bool Found = false;
  std::string Name;
  std::optional<std::string> Caption;
  std::optional<std::string> Description;
  std::optional<std::string> PathName;
  std::optional<bool> AcceptStop;
  std::string Why;
};
constexpr auto jsonFields(const sharedServiceView*) {
  return std::tuple{jsonMember("Found", &sharedServiceView::Found),
                    jsonMember("Name", &sharedServiceView::Name),
                    jsonMemberOrNone("Caption", &sharedServiceView::Caption),
                    jsonMemberOrNone("Description", &sharedServiceView::Description),
                    jsonMemberOrNone("PathName", &sharedServiceView::PathName),
                    jsonMemberOrNone("AcceptStop", &sharedServiceView::AcceptStop),
                    jsonMember("Why", &sharedServiceView::Why)};
}

struct sharedProfileReview {
  oneTarget Target;
  bool Exists = false;
  std::vector<bool> Missing;
  std::vector<std::string> ProcessGuard;
  std::vector<sharedServiceView> Service;
  std::vector<sharedServiceView> NsService;
};
constexpr auto jsonFields(const sharedProfileReview*) {
  return std::tuple{jsonMember("Target", &sharedProfileReview::Target),
                    jsonMember("Exists", &sharedProfileReview::Exists),
                    jsonMember("Missing", &sharedProfileReview::Missing),
                    jsonMember("ProcessGuard", &sharedProfileReview::ProcessGuard),
                    jsonMember("Service", &sharedProfileReview::Service),
                    jsonMember("NsService", &sharedProfileReview::NsService)};
}

// The import's review step.
struct importReviewReply {
  std::string Error;
  std::vector<sharedProfileReview> Profiles;
};
constexpr auto jsonFields(const importReviewReply*) {
  return std::tuple{jsonMember("Error", &importReviewReply::Error),
                    jsonMember("Profiles", &importReviewReply::Profiles)};
}

// The import's save step: "" or "notSaved" (changed in the running program only), and what
// happened to the profiles.
struct importSavedReply {
  std::string Error;
  int Added = 0;
  int Replaced = 0;
  int Merged = 0;
  int Skipped = 0;
};
constexpr auto jsonFields(const importSavedReply*) {
  return std::tuple{jsonMember("Error", &importSavedReply::Error),
                    jsonMember("Added", &importSavedReply::Added),
                    jsonMember("Replaced", &importSavedReply::Replaced),
                    jsonMember("Merged", &importSavedReply::Merged),
                    jsonMember("Skipped", &importSavedReply::Skipped)};
}

// ---- The held-back record

// "/setAsideBootHold": where the damaged record's file went.
struct setAsideReply {
  std::string SetAside;
};
constexpr auto jsonFields(const setAsideReply*) {
  return std::tuple{jsonMember("SetAside", &setAsideReply::SetAside)};
}

// {"Error":code}.
inline std::string errorJson(std::string code) {
  return toJson(errorReply{std::move(code)});
}

}  // namespace varnok
