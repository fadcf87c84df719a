// What a killed run leaves behind is recognised by its name: only the files
// and private directories of processes of this host that are gone are
// removed, never those of a running process or of another host.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/leftovers.h"
#include "support/test_support.h"

namespace {

// The start time in this process's tag.
unsigned long long own_start() {
  const std::string &tag = process_tag();
  return std::stoull(tag.substr(tag.rfind('-') + 1));
}

struct TagCase {
  const char *name;
  std::string tag;
  bool dead;
};

std::vector<TagCase> tag_cases() {
  const long self = static_cast<long>(getpid());
  const std::string other_host = "another-host-" + std::to_string(ended_process_id()) + "-1";
  return {
      {"this process", process_tag(), false},
      {"an ended process", process_tag_of(ended_process_id(), 12345), true},
      {"the id of a running process that started at another time", process_tag_of(self, own_start() + 1), true},
      {"a process of another host", other_host, false},
      {"no tag", "plain-name", false},
      {"no process id", process_tag_of(0, 1), false},
  };
}

TEST(Leftovers, TheTagTellsWhetherItsProcessIsGone) {
  for (const TagCase &c : tag_cases()) EXPECT_EQ(tag_of_dead_process(c.tag.c_str()), c.dead) << c.name;
}

TEST(Leftovers, OnlyTheHiddenFilesOfGoneProcessesBesideAPathAreRemoved) {
  TempDir dir;
  const std::string out = dir.file("steady.mp4");
  std::vector<std::string> kept = {"steady.mp4", ".steady.mp4.notes",
                                   ".other.mp4." + process_tag_of(ended_process_id(), 1) + "-1.part"};
  write_file(out, "the user's file");
  write_file(dir.file(kept[1]), "x");
  write_file(dir.file(kept[2]), "x");
  for (const TagCase &c : tag_cases()) {
    const std::string name = ".steady.mp4." + c.tag + "-7.part";
    write_file(dir.file(name), "x");
    if (!c.dead) kept.push_back(name);
  }
  // A directory of a leftover's name is no file of ours.
  const std::string directory = ".steady.mp4." + process_tag_of(ended_process_id(), 2) + "-1.part";
  ASSERT_EQ(mkdir(dir.file(directory).c_str(), 0755), 0);
  kept.push_back(directory);

  EXPECT_EQ(remove_dead_files_beside(out.c_str()), 2);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(dir.names(), kept);
}

TEST(Leftovers, TheHiddenFileOfALongNameFitsAndIsFoundAgain) {
  TempDir dir;
  const std::string name(250, 'n');
  const std::string own = hidden_name_beside(name.c_str(), 3);
  EXPECT_LE(own.size(), 255u);
  ASSERT_EQ(own.rfind(std::string(1, '.').append(name, 0, 100), 0), 0u) << own;
  // The same name with the tag of a process that is gone.
  const std::string gone = own.substr(0, own.find(process_tag())) + process_tag_of(ended_process_id(), 5) + "-3.part";
  write_file(dir.file(gone), "x");
  write_file(dir.file(own), "x");
  EXPECT_EQ(remove_dead_files_beside(dir.file(name).c_str()), 1);
  EXPECT_EQ(dir.names(), std::vector<std::string>{own});
}

TEST(Leftovers, PrivateDirectoriesOfGoneProcessesAreRemovedWithTheirFiles) {
  TempDir parent;
  std::string own;
  ASSERT_TRUE(make_private_dir(parent.path().c_str(), "vstab", &own));
  write_file(own + "/vsb_1.trf", "x");
  const std::string gone = "vstab-" + process_tag_of(ended_process_id(), 9);
  ASSERT_EQ(mkdir(parent.file(gone).c_str(), 0700), 0);
  write_file(parent.file(gone + "/vsb_1.trf"), "x");
  write_file(parent.file(gone + "/vsb_1_settings.json"), "x");
  const std::string other = "other-" + process_tag_of(ended_process_id(), 9);  // another prefix
  ASSERT_EQ(mkdir(parent.file(other).c_str(), 0700), 0);
  const std::string plain = "vstab-" + process_tag_of(ended_process_id(), 10);  // a file of that name
  write_file(parent.file(plain), "x");

  EXPECT_EQ(remove_dead_private_dirs(parent.path().c_str(), "vstab"), 1);
  std::vector<std::string> expected = {own.substr(own.rfind('/') + 1), other, plain};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(parent.names(), expected);

  remove_private_dir(own);
  expected.erase(std::find(expected.begin(), expected.end(), own.substr(own.rfind('/') + 1)));
  EXPECT_EQ(parent.names(), expected);
}

}  // namespace
