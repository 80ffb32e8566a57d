// The handlers of the route table. Each one runs after the server's checks of the request
// (loopback guard, host, cross-site and session checks, as its route says) and fills in the
// reply; none of them reports a failure: bad parameters and failed operations are answered
// like success.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "services/locking.h"
#include "store/records.h"
#include "web/http.h"

namespace varnok {

// The API's version ("/getVersion"), apart from the program's ("/getVersion?of=program",
// varnok_version.h): the clients of the API compare it, and it changes only with the API.
inline constexpr const char* kVersion = "0.8";

// Page and support files.
void indexPage(const webContext& ctx, const webRequest& req, webReply& reply);
// One of the page's script modules (kEmbeddedScripts), by the request's path.
void pageScript(const webContext& ctx, const webRequest& req, webReply& reply);
void jqueryPage(const webContext& ctx, const webRequest& req, webReply& reply);
void spectrePage(const webContext& ctx, const webRequest& req, webReply& reply);
void spectreExpPage(const webContext& ctx, const webRequest& req, webReply& reply);
void spectreIconsPage(const webContext& ctx, const webRequest& req, webReply& reply);
// Developer mode: everything that no API route claims, from the www tree.
void wwwTree(const webContext& ctx, const webRequest& req, webReply& reply);

// Browser windows reported by the process-event component: "p" and "wh" in decimal. The
// registration or removal is queued for a worker of its own; the reply does not wait for it.
void newProcess(const webContext& ctx, const webRequest& req, webReply& reply);
void delProcess(const webContext& ctx, const webRequest& req, webReply& reply);
// Returns once the registrations and removals queued so far for browsers are done (its worker
// takes them in order), so that a test's registry does not go while one still runs.
void awaitBrowserJobs(browserRegistry& browsers);
// The title of the window registered under "p" has changed: wakes the detection loop, which
// never makes the reply wait.
void titleProcess(const webContext& ctx, const webRequest& req, webReply& reply);

// The admin API.
void getProcess(const webContext& ctx, const webRequest& req, webReply& reply);
void getOldProcess(const webContext& ctx, const webRequest& req, webReply& reply);
// "/cancelCapture": forgets the snapshot of the capture under way (a reloaded page then
// resumes none); empty reply.
void cancelCapture(const webContext& ctx, const webRequest& req, webReply& reply);
void newTarget(const webContext& ctx, const webRequest& req, webReply& reply);
// "/delTarget": the reply is empty when the profile is gone and its file written,
// {"Error":"notFound"} when no profile had that name (the file is written all the same), or
// {"Error":"notSaved"|"notRead"} as for every change.
void delTarget(const webContext& ctx, const webRequest& req, webReply& reply);
// "/getTargetList" adds to the list "Memory", one per profile by position, and "MemoryTotal"
// (over all profiles, each process once): what the running plug-ins use now, read at the
// request (control/site_memory.h): {"Bytes":n|null,"Read":n,"Unread":n} and, per profile,
// "Shared":[service names left out because their process also runs others' services].
void getTargetList(const webContext& ctx, const webRequest& req, webReply& reply);
// "/getActivity": this run's passes, newest first, the latest 200 (control/activity.h):
// {"Recorded":n,"Passes":[{"Time":ms since 1970,"Kind":"stop"|"start","Trigger":"browser"|
// "page"|"startup"|"tray","Sites":[...],"SiteCount":n,"Programs":n,"Services":n,"Removals":n,
// "Freed":bytes|null,"FreedUnread":n}]}.
void getActivity(const webContext& ctx, const webRequest& req, webReply& reply);
void allStopAndStart(const webContext& ctx, const webRequest& req, webReply& reply);
void selectStop(const webContext& ctx, const webRequest& req, webReply& reply);
void selectStart(const webContext& ctx, const webRequest& req, webReply& reply);
void saveConfig(const webContext& ctx, const webRequest& req, webReply& reply);
void getConfig(const webContext& ctx, const webRequest& req, webReply& reply);
void shutdownProc(const webContext& ctx, const webRequest& req, webReply& reply);
void getVersion(const webContext& ctx, const webRequest& req, webReply& reply);

// The site list's counts, one entry per profile in order (SiteName left empty): for each entry
// of a profile's Process list 1 when a process of that Name runs; of its Service list 1 when a
// service of that Name accepts stop; of its NsService list 1 when a service of that Name does
// not. Each entry adds at most 1, however many processes or services share its name.
std::vector<oneTargetCnt> countRunning(const OptList<oneTarget>& targets,
                                       const std::vector<Win32_Process>& processes,
                                       const std::vector<Win32_Service>& services);

// Sharing profiles. "/exportTargets": the profiles in the profile file's form, all of them or,
// with "siteNames" (a JSON list of texts), those of these names. "/importTargets": the body is
// a shared profile file; "step" "review" answers what it holds, "step" "save" with "choices"
// (a JSON list, one of "add", "keep", "replace", "skip" per profile) saves it.
void exportTargets(const webContext& ctx, const webRequest& req, webReply& reply);
void importTargets(const webContext& ctx, const webRequest& req, webReply& reply);
// The help page, from the www directory.
void helpPage(const webContext& ctx, const webRequest& req, webReply& reply);

// The plug-ins held back from Windows' start-up (control/boot_hold.h). "/getBootHold": what is
// held back, {"Unread","Services","RunEntries","Failures"} as bootHoldState::json says;
// "/restoreBootHold" gives everything back first and answers the same. "/setAsideBootHold": a
// damaged record's file is renamed aside and, with BootHold on, what the profiles list is held back
// from an empty record: {"SetAside":<the file's new full path>}, or {"Error":<why not>} with
// nothing changed.
void getBootHold(const webContext& ctx, const webRequest& req, webReply& reply);
void restoreBootHold(const webContext& ctx, const webRequest& req, webReply& reply);
void setAsideBootHold(const webContext& ctx, const webRequest& req, webReply& reply);

// The plug-ins already installed. "/getInstalled": {"Products":[{"DisplayName","Publisher",
// "InstallLocation","FolderFrom","Process":[...],"Service":[...]}],"Process":[...],"Service":
// [...],"NoCommandLine":[pid...],"Error":""|"uninstallList"}, the lists of no product after the
// products (see installed.h). "/replaceTarget": "target" (a profile) takes the place of the
// first profile named "siteName", after the user's consent to what it adds; with "before"
// (that profile as the editor loaded it) only while the store still holds it so. Empty reply
// when saved; otherwise {"Error":...}: "invalid", "unnamed", "unknown", "exists", "changed",
// "declined", "busy", "notSaved", "notRead".
void getInstalled(const webContext& ctx, const webRequest& req, webReply& reply);
void replaceTarget(const webContext& ctx, const webRequest& req, webReply& reply);

}  // namespace varnok
