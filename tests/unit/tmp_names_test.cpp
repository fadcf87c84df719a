// Numbering of the temporary names. Kept in its own program: the first
// session of a process must get number 1.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "api/session_table.h"
#include "api/tmp_files.h"
#include "support/session_fixture.h"

namespace {

using TmpNames = SessionFixture;

// Allocates a session slot of the given kind and has gen_tmp_paths name its temporary files, so
// the paths can be read from g_sessions at the returned index.
int claim_named(SessionKind kind) {
  int id = session_alloc(kind);
  gen_tmp_paths(&g_sessions[id]);
  return id;
}

// Parses the number N from the vsb_N.trf file name after the last '/' of the transforms path; it
// gives -1 when the name does not match that pattern.
int tmp_number(int id) {
  const char *name = std::strrchr(g_sessions[id].trf_path, '/') + 1;
  int n = 0;
  return std::sscanf(name, "vsb_%d.trf", &n) == 1 ? n : -1;
}

}  // namespace

// A freed slot is claimed again under another kind, and it gets the next number rather than its
// old one, so numbers are counted per process and not per slot or kind.
TEST_F(TmpNames, FirstSessionGetsOneAndTheNextTwoWhateverItsKind) {
  int first = claim_named(SessionKind::Analyze);
  EXPECT_EQ(std::string(g_sessions[first].trf_path), dir() + "/vsb_1.trf");
  EXPECT_EQ(std::string(g_sessions[first].tmp_settings_path), dir() + "/vsb_1_settings.json");
  session_free(first);
  int second = claim_named(SessionKind::Stabilize);
  EXPECT_EQ(second, first);
  EXPECT_EQ(std::string(g_sessions[second].trf_path), dir() + "/vsb_2.trf");
  EXPECT_EQ(std::string(g_sessions[second].tmp_settings_path), dir() + "/vsb_2_settings.json");
}

// The 1500 empty files take every number just after the probe's. The claim must land inside that
// taken range instead of stepping past it, and the next claim must still count upward from the
// number used.
TEST_F(TmpNames, ADirectoryFullOfOldFilesDoesNotStallAStart) {
  int probe = claim_named(SessionKind::Analyze);
  int n = tmp_number(probe);
  session_free(probe);
  for (int k = n + 1; k <= n + 1500; ++k) write_file(file("vsb_" + std::to_string(k) + ".trf"), "");
  int id = claim_named(SessionKind::Analyze);
  int used = tmp_number(id);
  EXPECT_GT(used, n);
  EXPECT_LE(used, n + 1500);
  session_free(id);
  int next = claim_named(SessionKind::Analyze);
  EXPECT_GT(tmp_number(next), used);
}
