// Records the steps of finishing files (platform/file_commit.h's observer),
// so that a test can check their order: data synced, moved, directory synced.
#pragma once

#include <string>
#include <vector>

#include "platform/file_commit.h"

struct CommitStepSeen {
  CommitStep step;
  std::string path;  // "" for a file's sync
  bool operator==(const CommitStepSeen &other) const { return step == other.step && path == other.path; }
};

// The observer to give set_commit_observer, with a std::vector<CommitStepSeen>
// as its context.
inline void record_commit_step(void *context, CommitStep step, const char *path) {
  static_cast<std::vector<CommitStepSeen> *>(context)->push_back(CommitStepSeen{step, path ? path : ""});
}
