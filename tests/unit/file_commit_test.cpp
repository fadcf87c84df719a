// Finishing a written file: it replaces what stands at its path only when
// allowed (with an exclusive rename, or a link where the file system has
// none), and its data is synced before it takes the path, the directory
// after.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "formats/settings_file.h"
#include "platform/file_commit.h"
#include "platform/files.h"
#include "support/commit_steps.h"
#include "support/test_support.h"

namespace {

// What stands at the destination before the commit.
enum class Standing { nothing, file, dangling_link, directory };

struct CommitCase {
  const char *name;
  Standing standing;
  CommitRule rule;
  CommitResult expected;
};

void put(Standing standing, const std::string &path) {
  switch (standing) {
    case Standing::nothing: break;
    case Standing::file: write_file(path, "the user's file"); break;
    case Standing::dangling_link: ASSERT_EQ(symlink("nowhere", path.c_str()), 0); break;
    case Standing::directory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
  }
}

// The destination is as it was put there.
bool untouched(Standing standing, const std::string &path) {
  struct stat st;
  switch (standing) {
    case Standing::nothing: return lstat(path.c_str(), &st) != 0;
    case Standing::file: return read_file(path) == "the user's file";
    case Standing::dangling_link: return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    case Standing::directory: return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  return false;
}

class FileCommit : public ::testing::Test {
 protected:
  void TearDown() override {
    set_exclusive_rename_unsupported(false);
    set_commit_observer(nullptr, nullptr);
  }
};

TEST_F(FileCommit, NoReplaceNeverTakesThePlaceOfAnything) {
  const CommitCase cases[] = {
      {"nothing there", Standing::nothing, CommitRule::NoReplace, CommitResult::Done},
      {"a file", Standing::file, CommitRule::NoReplace, CommitResult::Exists},
      {"a dangling link", Standing::dangling_link, CommitRule::NoReplace, CommitResult::Exists},
      {"a directory", Standing::directory, CommitRule::NoReplace, CommitResult::Exists},
      {"a file, replacing allowed", Standing::file, CommitRule::Replace, CommitResult::Done},
  };
  for (bool exclusive_rename : {true, false}) {
    set_exclusive_rename_unsupported(!exclusive_rename);
    for (const CommitCase &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (exclusive_rename ? "" : ", with link and unlink"));
      TempDir dir;
      const std::string written = dir.file(".new.part");
      const std::string to = dir.file("out.mp4");
      write_file(written, "the new file");
      put(c.standing, to);
      // The same check before any work.
      EXPECT_EQ(may_commit_to(to.c_str(), c.rule), c.standing == Standing::nothing || c.rule == CommitRule::Replace);
      EXPECT_EQ(commit_file(written.c_str(), to.c_str(), c.rule), c.expected);
      if (c.expected == CommitResult::Done) {
        EXPECT_EQ(read_file(to), "the new file");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"out.mp4"});  // the written name is gone
      } else {
        EXPECT_TRUE(untouched(c.standing, to));
        EXPECT_EQ(read_file(written), "the new file");  // the writer removes its own file
      }
    }
  }
}

TEST_F(FileCommit, DataIsSyncedBeforeTheFileTakesItsPathAndTheDirectoryAfter) {
  TempDir dir;
  const std::string path = dir.file("settings.json");
  write_file(path, "the old settings");
  SettingsInfo info{"/v/a.mp4", 64, 48, 25.0, 2, 0.5, 1.0, "/t/a.trf"};
  struct Case {
    const char *name;
    CreateMode mode;
    std::vector<CommitStepSeen> expected;
  } cases[] = {
      // A path of the caller's: written beside it, then moved over it.
      {"replacing", CreateMode::Replace,
       {{CommitStep::SyncFile, ""}, {CommitStep::Move, path}, {CommitStep::SyncDirectory, path}}},
      // A new file written in place: its entry is made durable once it is complete.
      {"a new file", CreateMode::Exclusive, {{CommitStep::SyncFile, ""}, {CommitStep::SyncDirectory, path}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.mode == CreateMode::Exclusive) std::remove(path.c_str());
    std::vector<CommitStepSeen> steps;
    set_commit_observer(record_commit_step, &steps);
    ASSERT_TRUE(write_settings_file(path.c_str(), info, c.mode));
    set_commit_observer(nullptr, nullptr);
    EXPECT_EQ(steps, c.expected);
  }
}

}  // namespace
