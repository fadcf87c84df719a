// The container table: each extension's muxer, the codecs it holds and its
// rules, and how an extension or a path finds its container.
#include "base/containers.h"

#include <gtest/gtest.h>

#include <iterator>

namespace {

TEST(ContainerTable, EachExtensionItsMuxerCodecsAndRules) {
  constexpr AudioPriming kBefore = AudioPriming::kBeforeStart;
  const struct {
    const char *extension, *muxer;
    bool h264, hevc, vp9, aac, opus, mov_text, subrip;
    bool constant_rate;
    AudioPriming priming;
  } cases[] = {
      {"mp4", "mp4", true, true, true, true, true, true, false, false, kBefore},
      {"m4v", "mp4", true, true, true, true, true, true, false, false, kBefore},
      {"mov", "mov", true, true, false, true, false, true, false, false, kBefore},
      {"mkv", "matroska", true, true, true, true, true, false, true, false, kBefore},
      {"avi", "avi", true, false, false, true, false, false, false, true, AudioPriming::kFromFileStart},
      {"ts", "mpegts", true, true, false, true, true, false, false, false, kBefore},
      {"webm", "webm", false, false, true, false, true, false, false, false, kBefore},
  };
  ASSERT_EQ(containers().size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto &c = cases[i];
    SCOPED_TRACE(c.extension);
    const Container *found = container_by_extension(c.extension);
    ASSERT_EQ(found, &containers()[i]);  // listed in this order
    EXPECT_STREQ(found->muxer, c.muxer);
    EXPECT_EQ(container_holds(*found, TrackKind::kVideo, "h264"), c.h264);
    EXPECT_EQ(container_holds(*found, TrackKind::kVideo, "hevc"), c.hevc);
    EXPECT_EQ(container_holds(*found, TrackKind::kVideo, "vp9"), c.vp9);
    EXPECT_EQ(container_holds(*found, TrackKind::kAudio, "aac"), c.aac);
    EXPECT_EQ(container_holds(*found, TrackKind::kAudio, "opus"), c.opus);
    EXPECT_EQ(container_holds(*found, TrackKind::kSubtitle, "mov_text"), c.mov_text);
    EXPECT_EQ(container_holds(*found, TrackKind::kSubtitle, "subrip"), c.subrip);
    // A codec is held as the kind it is, not as another.
    EXPECT_FALSE(container_holds(*found, TrackKind::kAudio, "h264"));
    EXPECT_EQ(found->constant_rate, c.constant_rate);
    EXPECT_EQ(found->audio_priming, c.priming);
  }
}

TEST(ContainerTable, ExtensionsAreFoundIgnoringCaseAndNothingElse) {
  EXPECT_EQ(container_by_extension("MKV"), container_by_extension("mkv"));
  EXPECT_EQ(container_by_extension("Ts"), container_by_extension("ts"));
  for (const char *other : {"gif", "mp3", "flv", "", ".mkv", "mkv ", "mk"}) EXPECT_EQ(container_by_extension(other), nullptr) << other;
  // Paths: the library's rule, MP4 for whatever the table does not name.
  EXPECT_STREQ(container_for_path("a/out.gif").extension, "mp4");
  EXPECT_STREQ(container_for_path("out.M4V").extension, "m4v");
  EXPECT_STREQ(container_for_path("out.WEBM").extension, "webm");
}

}  // namespace
