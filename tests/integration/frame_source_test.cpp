// The frame source hands a pass every decoded frame in order and the packets
// of the other streams, through a filter stage when there is one, and stops
// when the pass has what it needs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "media/frame_source.h"
#include "support/clips.h"

namespace {

// Notes what it is given; declines frames once it has `wanted` of them.
class Recorder final : public FrameWork {
 public:
  explicit Recorder(int wanted = -1) : wanted_(wanted) {}
  bool take_frame(const AVFrame *frame, std::int64_t timestamp) override {
    if (wanted_ >= 0 && static_cast<int>(timestamps.size()) >= wanted_) return false;
    EXPECT_GT(frame->width, 0);
    timestamps.push_back(timestamp);
    return true;
  }
  void take_other_packet(const AVPacket *packet) override { other_streams.push_back(packet->stream_index); }
  bool wants_more() override { return wanted_ < 0 || static_cast<int>(timestamps.size()) < wanted_; }

  std::vector<std::int64_t> timestamps;
  std::vector<int> other_streams;

 private:
  int wanted_;
};

// Holds every frame back until the next one comes, as a stage that needs the
// following picture does (a deinterlacer): the last one comes at the end.
class OneFrameLate final : public FrameFilter {
 public:
  bool filter(const AVFrame *frame, std::int64_t timestamp, FrameWork &next) override {
    bool go_on = true;
    if (held_) go_on = next.take_frame(held_.get(), held_timestamp_);
    held_.reset();
    if (frame != nullptr) {
      held_.reset(av_frame_clone(frame));
      held_timestamp_ = timestamp;
    }
    return go_on;
  }

 private:
  FramePtr held_;
  std::int64_t held_timestamp_ = 0;
};

struct Read {
  SourceEnd end;
  Recorder work;
  int audio_index;
};

void read_clip(const std::string &path, FrameFilter *filter, Read *read) {
  FrameSource source;
  JobError error;
  ASSERT_TRUE(source.open(path.c_str(), JobControl{}, &error)) << error.job;
  ASSERT_TRUE(source.open_decoder(kRenderDecoderTexts, &error)) << error.job;
  source.set_filter(filter);
  read->audio_index = source.audio_index();
  read->end = source.read(JobControl{}, read->work, &error);
  EXPECT_STREQ(error.job, "");
}

TEST(FrameSource, EveryFrameInOrderAndTheOtherStreamsPackets) {
  ClipSpec clip_spec = small_clip(12);
  clip_spec.audio_codec = "aac";
  const std::string clip = make_clip("frame_source.mp4", clip_spec);
  OneFrameLate late;
  for (FrameFilter *filter : {static_cast<FrameFilter *>(nullptr), static_cast<FrameFilter *>(&late)}) {
    SCOPED_TRACE(filter ? "through a filter stage" : "straight from the decoder");
    Read read{SourceEnd::Stopped, Recorder(), -1};
    read_clip(clip, filter, &read);
    EXPECT_EQ(read.end, SourceEnd::Finished);
    ASSERT_EQ(read.work.timestamps.size(), 12u);
    for (std::size_t i = 1; i < read.work.timestamps.size(); ++i)
      EXPECT_LT(read.work.timestamps[i - 1], read.work.timestamps[i]) << "frame " << i;
    ASSERT_GE(read.audio_index, 0);
    EXPECT_FALSE(read.work.other_streams.empty());
    for (int stream : read.work.other_streams) EXPECT_EQ(stream, read.audio_index);
  }
}

TEST(FrameSource, StopsOnceTheWorkHasWhatItNeeds) {
  const std::string clip = make_clip("frame_source_stop.mp4", small_clip(12));
  Read read{SourceEnd::Finished, Recorder(3), -1};
  read_clip(clip, nullptr, &read);
  EXPECT_EQ(read.end, SourceEnd::Stopped);
  EXPECT_EQ(read.work.timestamps.size(), 3u);
}

}  // namespace
