// Inputs are local files, read literally: a path is never taken for a
// protocol, and a file cannot make the engine read through the network or
// wait on a FIFO.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "support/clips.h"
#include "support/session_fixture.h"
#include "support/test_support.h"
#include "videostabilizer.h"

TEST(OpenFile, PathsWithProtocolLookingNamesAreFiles) {
  std::string clip = make_clip("plain.mp4", small_clip(4));
  TempDir dir;
  const char *names[] = {"odd:name.mp4", "concat:x.mp4", "http:file.mp4"};
  for (const char *name : names) {
    std::string path = dir.file(name);
    write_file(path, read_file(clip));
    const char *json = nullptr;
    EXPECT_EQ(videostabilizer_probe(path.c_str(), &json), 1) << name << ": " << videostabilizer_last_error();
  }
  const char *json = nullptr;
  EXPECT_EQ(videostabilizer_probe("concat:/etc/hostname|/etc/hostname", &json), 0);
  EXPECT_STREQ(videostabilizer_last_error(), "open input: No such file or directory");
}

TEST(OpenFile, APlaylistCannotReachTheNetwork) {
  TempDir dir;
  std::string playlist = dir.file("list.m3u8");
  const std::string segment = "http://127.0.0.1:9/segment.ts";
  write_file(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" + segment + "\n#EXT-X-ENDLIST\n");
  const char *json = nullptr;
  EXPECT_EQ(videostabilizer_probe(playlist.c_str(), &json), 0);
  EXPECT_EQ(json, nullptr);
  // The segment's address was refused by the engine before any protocol
  // could connect to it.
  EXPECT_EQ(std::string(videostabilizer_last_error()), "open input: " + segment + " is not a local file");
  const char *report = nullptr;
  EXPECT_EQ(videostabilizer_analyze(playlist.c_str(), nullptr, &report), 0);
  EXPECT_EQ(std::string(videostabilizer_last_error()), "open input: " + segment + " is not a local file");
}

// A file that an input names (a playlist's segment or entry) is opened by
// the same rule as the input: only a regular local file, opened without
// waiting, so a FIFO among them ends the probe and both passes at once.
// The concat demuxer opens its entries through FFmpeg's own file reading,
// which no callback reaches and which waits on a FIFO, so its playlists are
// refused whatever they name.
class NestedFiles : public SessionFixture {};

TEST_F(NestedFiles, OnlyRegularLocalFilesAreOpened) {
  const std::string fifo = file("pipe.ts");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  write_file(file("segment.ts"), read_file(make_clip("segment.ts", small_clip(30))));
  write_file(file("clip.mp4"), read_file(make_clip("listed.mp4", small_clip(30))));
  auto hls = [](const std::string &entry) {
    return "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" + entry + "\n#EXT-X-ENDLIST\n";
  };
  auto ffconcat = [](const std::string &entry) { return "ffconcat version 1.0\nfile " + entry + "\n"; };
  struct Case {
    const char *name;
    std::string playlist;  // its name in the test's directory
    std::string text;
    std::string error;  // "" when every job succeeds
  } cases[] = {
      {"HLS naming a FIFO", "fifo.m3u8", hls("pipe.ts"), "open input: " + fifo + " is not a regular file"},
      {"HLS naming a regular segment", "segments.m3u8", hls("segment.ts"), ""},
      {"ffconcat naming a FIFO", "fifo.ffconcat", ffconcat("pipe.ts"), "open input: Invalid argument"},
      {"ffconcat naming a regular clip", "clips.ffconcat", ffconcat("clip.mp4"), "open input: Invalid argument"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string playlist = file(c.playlist);
    write_file(playlist, c.text);
    const bool works = c.error.empty();
    const char *json = nullptr;
    EXPECT_EQ(videostabilizer_probe(playlist.c_str(), &json), works ? 1 : 0);
    EXPECT_EQ(std::string(videostabilizer_last_error()), c.error);
    EXPECT_EQ(videostabilizer_analyze(playlist.c_str(), nullptr, &json), works ? 1 : 0);
    EXPECT_EQ(std::string(videostabilizer_last_error()), c.error);
    const std::string output = file(c.playlist + ".mp4");
    EXPECT_EQ(videostabilizer_stabilize(playlist.c_str(), output.c_str(), nullptr, &json), works ? 1 : 0);
    EXPECT_EQ(std::string(videostabilizer_last_error()), c.error);
    EXPECT_EQ(file_exists(output), works);
  }
}
