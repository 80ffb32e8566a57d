// The file layer of the unit tests: files live on disk in the test's directory, as with the
// real layer, while a test scripts failures by the path the program passes (a file held open
// by another program, a rename refused, a full disk) and sees which calls were made.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnok::port {

struct FakeFileFault {
  int failReads = 0;        // reads that fail although the file exists (negative: all of them)
  bool moveFails = false;   // renaming the file away fails
  bool writeFails = false;  // replacing the file fails
};

struct FakeFiles {
  std::recursive_mutex mu;
  std::map<std::string, FakeFileFault> faults;
  std::vector<std::string> calls;  // "read NAME", "move FROM TO", "replace NAME", in order
};

FakeFiles& fakeFiles();
void resetFakeFiles();  // also done by resetFakeOs

}  // namespace varnok::port
