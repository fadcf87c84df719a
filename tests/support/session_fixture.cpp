/*
 * Gives each test a private TMPDIR and a zeroed g_registry in SetUp; TearDown releases every
 * FakeJob made by new_job, frees every session id and restores TMPDIR before the directory is
 * removed.
 */
#include "support/session_fixture.h"

#include <cstdlib>
#include <cstring>

#include "api/registry.h"
#include "api/session_table.h"

void SessionFixture::SetUp() {
  const char *tmpdir = std::getenv("TMPDIR");
  had_tmpdir_ = tmpdir != nullptr;
  if (had_tmpdir_) saved_tmpdir_ = tmpdir;
  dir_ = std::make_unique<TempDir>();
  setenv("TMPDIR", dir_->path().c_str(), 1);
  std::memset(g_registry, 0, sizeof g_registry);
}

void SessionFixture::TearDown() {
  for (auto &job : jobs_) job->release.store(true);
  for (int id = 0; id < kMaxSessions; ++id) session_free(id);
  if (had_tmpdir_) {
    setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  // The directory goes only after TMPDIR no longer names it.
  dir_.reset();
}

FakeJob *SessionFixture::new_job() {
  jobs_.push_back(std::make_unique<FakeJob>());
  return jobs_.back().get();
}
