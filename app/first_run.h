// The first start of a copy: it has no profile file yet. VARNOK then opens its admin page in
// the user's browser (which greets a user without sites) and writes an empty profile file,
// whose existence from then on says that this copy has been started before: the page opens
// once, not at every start of a user who has not added a site yet.
#pragma once

namespace varnok {

class profileStore;

// Whether this start opens the page: no profile file, and the page does not open anyway
// (BootOpenWeb opens it one second after the server starts).
bool opensPageAtFirstStart(bool profileFileExists, bool bootOpenWeb);

// Opens the admin page as the user at the desktop and writes the empty profile file. A profile
// file that cannot be written leaves the next start a first one.
void greetAtFirstStart(profileStore& profiles);

}  // namespace varnok
