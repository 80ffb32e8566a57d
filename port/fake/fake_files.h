// The file layer of the unit tests: files live on disk in the test's directory, as with the
// real layer, while a test scripts failures by the path the program passes (a file held open
// by another program, a rename refused, a full disk) and sees which calls were made.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "port/locking.h"

namespace varnok::port {

struct FakeFileFault {
  int failReads = 0;        // reads that fail although the file exists (negative: all of them)
  bool moveFails = false;   // renaming the file away fails
  bool writeFails = false;  // replacing the file fails, and trying again does not help
  // Another program holds the file open without delete sharing, as a virus scanner or a
  // backup tool does: this many attempts to replace it or rename it away fail with a sharing
  // violation (negative: until the test clears it), and then it lets go. Reads still work
  // unless failReads says otherwise (a holder that shares nothing: set both).
  int holdWrites = 0;
};

struct FakeFiles {
  recursiveMutex mu;
  std::map<std::string, FakeFileFault> faults VARNOK_GUARDED_BY(mu);
  // "read NAME", "move FROM TO", "replace NAME", "wait MS" (a pause between attempts, which
  // takes no time here), in order
  std::vector<std::string> calls VARNOK_GUARDED_BY(mu);
};

FakeFiles& fakeFiles();
void resetFakeFiles();  // also done by resetFakeOs

}  // namespace varnok::port
