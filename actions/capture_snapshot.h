// The inventory that a capture of the admin page started with ("/getProcess?req=start"), kept
// until the capture ends or is cancelled, so that a reloaded page can resume it.
#pragma once

#include <string>

#include "services/locking.h"
#include "store/records.h"

namespace varnok {

class captureSnapshot {
 public:
  captureSnapshot() = default;
  captureSnapshot(const captureSnapshot&) = delete;
  captureSnapshot& operator=(const captureSnapshot&) = delete;

  // Keeps snapshot as the one a capture started with, in place of any earlier one.
  void keep(const varnokProcess& snapshot) VARNOK_EXCLUDES(mu_);
  // Forgets the kept one: the capture ended or was cancelled.
  void forget() VARNOK_EXCLUDES(mu_);
  // The kept inventory in its JSON form; empty when none is kept or it lists nothing.
  std::string json() VARNOK_EXCLUDES(mu_);

 private:
  mutex mu_;
  varnokProcess kept_ VARNOK_GUARDED_BY(mu_);
};

}  // namespace varnok
