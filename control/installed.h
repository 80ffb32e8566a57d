// The plug-ins that are already installed: the products of the machine's Uninstall list, each
// with the services whose program lies in its folder and the programs that run from it, and
// the services and programs of no product. Windows' own (Microsoft's products, whatever lies in
// the Windows folder), the user's browsers and VARNOK are left out. Records are the
// inventory's, exactly as a capture would store them.
#pragma once

#include <string>
#include <vector>

#include "control/guard.h"
#include "port/error.h"
#include "store/records.h"

namespace varnok {

// Where a product's folder was found.
enum class folderSource {
  none,             // nowhere: the product claims nothing
  installLocation,  // its InstallLocation value
  displayIcon,      // the folder of the file that its DisplayIcon names
  uninstaller,      // the folder of the program that its UninstallString starts
};

// "", "InstallLocation", "DisplayIcon", "UninstallString": the texts of the API's reply.
const char* folderSourceText(folderSource s);

// One entry of the Uninstall list, its values as stored (REG_EXPAND_SZ ones expanded).
struct uninstallProduct {
  std::string DisplayName, Publisher, InstallLocation, UninstallString, DisplayIcon;
};

struct installedProduct {
  std::string DisplayName, Publisher;
  std::string InstallLocation;  // the folder used, as found; empty with folderSource::none
  folderSource from = folderSource::none;
  std::vector<Win32_Process> Process;  // running programs from its folder
  std::vector<Win32_Service> Service;  // services whose program lies in its folder
};

struct installedView {
  // Products with a service or a running program first, then the others, each part by name.
  std::vector<installedProduct> products;
  std::vector<Win32_Process> otherProcesses;  // of no product, outside Windows
  std::vector<Win32_Service> otherServices;
  Error err;  // the Uninstall list could not be read: products empty, the rest still listed
};

// The folder of a product: its InstallLocation; where that is empty, the folder of the file
// that DisplayIcon names (its ",N" icon index aside) or else of the program that
// UninstallString starts, unless that folder lies in the Windows folder (MsiExec.exe and
// other tools of Windows that uninstall many products). A drive's root is never a folder.
std::pair<std::string, folderSource> productFolder(const uninstallProduct& entry,
                                                   const std::string& windowsDir);

// Groups the live machine (processes and services of the inventory, view judged on them by
// judgeLive) by the products' folders. A process or service belongs to the product with the
// deepest folder that holds its program (compared name by name, letter case aside, short names
// in long form: C:\Foo holds C:\Foo\bin\x.exe, never C:\FooBar\x.exe). A program is known by
// its executable's path from the process table, else by its command line; a service by its
// PathName's program, quotes and switches aside. Left out: entries guarded by the passes'
// rule (not the capture's: a plug-in that a start pass started again stays), processes that run a
// service (listed as that service), products without a name, products whose publisher is Microsoft
// or whose folder lies in the Windows folder, and VARNOK's own product, each together with what it
// claims; the same product seen twice (both registry views) once.
installedView groupInstalled(const std::vector<uninstallProduct>& entries,
                             const std::vector<Win32_Process>& processes,
                             const std::vector<Win32_Service>& services, const guardView& view);

// The Uninstall list of both views, the inventory and judgeLive over it, grouped. A failed
// inventory list is an empty one.
installedView currentInstalled();

// True for a program whose command line the inventory could not read: it lists such a one with
// its executable's path in double quotes (every quote of a command line it read is removed),
// or with nothing.
bool commandLineUnknown(const Win32_Process& p);

}  // namespace varnok
