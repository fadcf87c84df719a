/*
 * Owns one run's private temporary directory: create clears dead runs' leftovers, makes a fresh
 * one and exports it as TMPDIR, and the destructor removes it.
 */
#include "vstab/run_temp_dir.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/files.h"
#include "platform/leftovers.h"

namespace {

constexpr const char *kPrefix = "vstab";

}  // namespace

RunTempDir::~RunTempDir() {
  if (!dir_.empty()) remove_private_dir(dir_);
}

bool RunTempDir::create(std::string *error) {
  char parent[kPathSize];
  temp_dir(parent, sizeof parent);
  remove_dead_private_dirs(parent, kPrefix);
  if (!make_private_dir(parent, kPrefix, &dir_)) {
    *error = std::string("cannot make a temporary directory in ") + parent + ": " + std::strerror(errno);
    return false;
  }
  // Replaces any TMPDIR already set, so later temporary files land inside dir_.
  setenv("TMPDIR", dir_.c_str(), 1);
  return true;
}
