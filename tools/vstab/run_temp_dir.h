// The private temporary directory of one vstab run. The analyses a
// stabilization runs first write their files there (the library takes its
// temporary directory from TMPDIR), and the whole directory goes when the
// run ends, also after a failure or a stop signal. A run killed outright
// leaves it behind; its name (platform/leftovers.h) lets the next run tell
// that its owner is gone and remove it.
#pragma once

#include <string>

class RunTempDir {
 public:
  RunTempDir() = default;
  RunTempDir(const RunTempDir &) = delete;
  RunTempDir &operator=(const RunTempDir &) = delete;
  ~RunTempDir();

  // Removes the directories of dead runs from the temporary directory, makes
  // this run's own and points TMPDIR at it. False with a message in *error
  // when it cannot be made.
  bool create(std::string *error);

 private:
  std::string dir_;
};
