// vstab's arguments: bad ones give status 2 and the usage, before any job
// starts; --help and --version answer on stdout.
#include <gtest/gtest.h>

#include "cli/vstab_run.h"
#include "support/clips.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

// why labels each expectation; args holds placeholders that are replaced with real paths before
// the run.
struct BadArguments {
  const char *why;
  std::vector<std::string> args;  // IN and OUT stand for a real clip and an output path
};

TEST(VstabUsage, BadArgumentsGiveStatusTwoTheUsageAndNoOutput) {
  // A real clip behind IN means each failure comes from the arguments, not from a missing file.
  std::string clip = make_clip("usage.mp4", small_clip(8));
  const BadArguments cases[] = {
      {"no command", {}},
      {"unknown command", {"frobnicate"}},
      {"probe without a file", {"probe"}},
      {"unknown option", {"probe", "--bogus", "IN"}},
      {"analyze without a file", {"analyze"}},
      {"analyze with two files", {"analyze", "IN", "IN"}},
      {"analyze --settings without its value", {"analyze", "IN", "--settings"}},
      {"stabilize without an output", {"stabilize", "IN"}},
      {"stabilize with three paths", {"stabilize", "IN", "OUT", "OUT"}},
      {"strength above 10", {"stabilize", "IN", "OUT", "--strength", "11"}},
      {"negative strength", {"stabilize", "IN", "OUT", "--strength", "-1"}},
      {"strength not a number", {"stabilize", "IN", "OUT", "--strength", "6x"}},
      {"strength without its value", {"stabilize", "IN", "OUT", "--strength"}},
      {"unknown mode", {"stabilize", "IN", "OUT", "--mode", "wobbly"}},
      {"unknown crop", {"stabilize", "IN", "OUT", "--crop", "min"}},
      {"a cap on the crop above 40%", {"stabilize", "IN", "OUT", "--max-crop", "40.5"}},
      {"a negative cap on the crop", {"stabilize", "IN", "OUT", "--max-crop", "-2"}},
      {"a cap on the crop not a number", {"stabilize", "IN", "OUT", "--max-crop", "5%"}},
      {"unknown horizon", {"stabilize", "IN", "OUT", "--horizon", "level"}},
      {"a batch without inputs", {"stabilize", "-o", "DIR"}},
      {"one transforms file for a batch", {"stabilize", "IN", "IN", "-o", "DIR", "--transforms", "IN"}},
      {"one settings file for a batch", {"stabilize", "IN", "IN", "-o", "DIR", "--settings", "IN"}},
  };
  for (const BadArguments &c : cases) {
    TempDir dir;
    TempDir tmp;
    std::vector<std::string> args;
    for (const std::string &arg : c.args) {
      // IN becomes the clip, OUT becomes out.mp4 in dir, and DIR becomes dir itself; any other
      // argument passes through unchanged.
      args.push_back(arg == "IN" ? clip : arg == "OUT" ? dir.file("out.mp4") : arg == "DIR" ? dir.path() : arg);
    }
    ProgramResult run = vstab(args, {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(run.status, 2) << c.why << "\n" << run.err;
    // The usage text on stderr, an empty stdout, and empty dir and tmp together show that no job
    // started.
    EXPECT_NE(run.err.find("usage: vstab"), std::string::npos) << c.why << "\n" << run.err;
    EXPECT_EQ(run.out, "") << c.why;
    EXPECT_TRUE(dir.names().empty()) << c.why;
    EXPECT_TRUE(tmp.names().empty()) << c.why;
  }
}

// The library would write MP4 under any name outside its table; vstab
// refuses such an output before the analysis starts, and --format the same
// way for a container it does not write.
TEST(VstabUsage, AnOutputVstabDoesNotWriteIsRefusedBeforeAnyWork) {
  std::string clip = make_clip("usage.mp4", small_clip(8));
  // This list of the containers vstab writes is appended to every message about an output name.
  const std::string list = "(mp4, m4v, mov, mkv, avi, ts)";
  const struct {
    const char *name;
    const char *format;  // --format, or null
    std::string problem;  // after "vstab: OUTPUT: "; for --format after "vstab: "
  } cases[] = {
      {"out.gif", nullptr, "unsupported output extension .gif " + list},
      {"out.mp3", nullptr, "unsupported output extension .mp3 " + list},
      {"out.webm", nullptr, "unsupported output extension .webm " + list},
      {"out", nullptr, "the output name has no extension " + list},
      {"out.d/x", nullptr, "the output name has no extension " + list},
      {"out.mkv", "webm", "--format is one of mp4, m4v, mov, mkv, avi, ts, not 'webm'"},
      {"out", "gif", "--format is one of mp4, m4v, mov, mkv, avi, ts, not 'gif'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir tmp;
    std::string out = dir.file(c.name);
    std::vector<std::string> args = {"stabilize", clip, out};
    if (c.format != nullptr) args.insert(args.end(), {"--format", c.format});
    ProgramResult run = vstab(args, {"TMPDIR=" + tmp.path()});
    EXPECT_EQ(run.status, 2) << run.err;
    std::vector<std::string> lines = lines_of(run.err);
    ASSERT_FALSE(lines.empty());
    // The first stderr line must match exactly; the --format message carries no output path.
    EXPECT_EQ(lines[0], "vstab: " + (c.format != nullptr ? c.problem : out + ": " + c.problem));
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(dir.names().empty());  // nothing written
    EXPECT_TRUE(tmp.names().empty());  // no analysis began
  }
}

TEST(VstabUsage, HelpOfTheProgramAndOfEachCommandGoesToStdout) {
  const std::vector<std::string> cases[] = {
      {"--help"}, {"probe", "--help"}, {"analyze", "--help"}, {"stabilize", "--help"}};
  for (const std::vector<std::string> &args : cases) {
    ProgramResult run = vstab(args);
    // The bare --help must start with "usage: vstab COMMAND"; a command's --help must start with
    // "usage: vstab" followed by that command.
    std::string usage = args.size() == 1 ? "usage: vstab COMMAND" : "usage: vstab " + args[0];
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_EQ(run.out.rfind(usage, 0), 0u) << args[0] << "\n" << run.out;
    EXPECT_EQ(run.err, "") << args[0];
  }
}

TEST(VstabUsage, VersionNamesTheEngine) {
  ProgramResult run = vstab({"--version"});
  EXPECT_EQ(run.status, 0);
  // The version line is "vstab " followed by the library's videostabilizer_version(), so the
  // program reports the engine it links.
  EXPECT_EQ(run.out, std::string("vstab ") + videostabilizer_version() + "\n");
}

}  // namespace
