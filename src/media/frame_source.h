// One reading of an input video, shared by every pass that decodes it: the
// input opened, its video decoder set up, and every decoded frame handed in
// order to the work the pass supplies, with one handling of the cancel
// request, read errors, damaged data and the complete drain at the end.
//
// A pass is written as:
//
//   FrameSource source;
//   if (!source.open(path, &error)) ... fail (the texts are set) ...
//   ... its checks of the video stream (source.video_stream()) ...
//   if (!source.open_decoder(kItsDecoderTexts, &error)) ... fail ...
//   MyWork work;                  // a FrameWork: what it does with each frame
//   switch (source.read(control, work, &error)) { ... }
//
// The work may also take the packets of the other streams (the audio stage)
// and stop the reading early; a filter stage (set_filter) may stand between
// the decoder and the work.
#pragma once

#include <cstdint>

#include "base/job_control.h"
#include "base/job_error.h"
#include "media/ffmpeg_holders.h"
#include "media/video_decoder.h"

// What a pass does with the frames of its input.
class FrameWork {
 public:
  // One decoded frame, in the decoder's order, with its best-effort
  // timestamp in the video stream's time base (AV_NOPTS_VALUE when it has
  // none). The frame stays the source's and is valid during the call only.
  // False takes no further frame: the reading ends after this packet.
  virtual bool take_frame(const AVFrame *frame, std::int64_t timestamp) = 0;

  // A packet of another stream than the video, in the file's order; it
  // stays the source's. Ignored unless the work wants it.
  virtual void take_other_packet(const AVPacket *packet) { (void)packet; }

  // Asked after every packet: false ends the reading there (the work failed,
  // or it has what it needs).
  virtual bool wants_more() { return true; }

 protected:
  ~FrameWork() = default;
};

// A stage between the decoder and the work (a deinterlacer, say): it takes
// every decoded frame and hands the frames it makes to `next`.
class FrameFilter {
 public:
  // One decoded frame with its timestamp, or null at the end of the input,
  // when the stage hands on whatever it still holds. False when `next`
  // declined a frame (or the stage cannot go on): the reading ends.
  virtual bool filter(const AVFrame *frame, std::int64_t timestamp, FrameWork &next) = 0;

 protected:
  ~FrameFilter() = default;
};

// What a pass calls the failures of its decoder's set-up, in the job's text
// (the process-wide text is left alone).
struct DecoderTexts {
  const char *no_decoder;  // followed by " for <codec name>" when names_codec
  bool names_codec;
  const char *open_failed;
};

// The analysis pass names the codec it has no decoder for.
inline constexpr DecoderTexts kAnalysisDecoderTexts{"no decoder", true, "decoder open failed"};
// The stabilize pass and the optical mode's measuring pass.
inline constexpr DecoderTexts kRenderDecoderTexts{"no decoder", false, "vdec open failed"};

// How a reading ended.
enum class SourceEnd {
  Finished,    // the input was read to its end and the decoder drained
  Stopped,     // the work declined a frame or wanted no more
  Cancelled,   // the job was asked to stop (seen before the first packet, after each, or at the end)
  ReadFailed,  // the input could not be read to its end: "read failed: %s" is in both texts
};

class FrameSource {
 public:
  // Opens the input and picks its streams (see open_input); false with the
  // reason in both texts of *error.
  bool open(const char *path, JobError *error);

  AVFormatContext *input() const { return input_.get(); }
  AVStream *video_stream() const { return input_->streams[video_index_]; }
  int video_index() const { return video_index_; }
  int audio_index() const { return audio_index_; }  // -1 when the input has no audio

  // Sets up the video stream's decoder, at `detail`, and the packet the
  // reading uses. False with the pass's text for the failure (or "oom") in
  // the job's text.
  bool open_decoder(const DecoderTexts &texts, JobError *error, DecodeDetail detail = DecodeDetail::Full);

  // A stage between the decoder and the work; null (the default) for none.
  // It must outlive the reading.
  void set_filter(FrameFilter *filter) { filter_ = filter; }

  // Reads the input once from where it stands: every packet of the video
  // stream goes to the decoder (a packet it refuses is damaged data and
  // skipped) and every frame it gives to the work, through the filter stage
  // when there is one; every other packet to work.take_other_packet. The
  // cancel request is looked at before the first packet, after every packet
  // and at the end of the input; a read error there is no end of the input.
  // At the end the decoder is drained completely (frames it held back for
  // B-frames or frame threads reach the work too), then the filter stage.
  SourceEnd read(const JobControl &control, FrameWork &work, JobError *error);

  // Frees the packet and the decoder; the input stays open.
  void release_decoder();
  // Frees everything, the input last.
  void close();

 private:
  // Hands one packet (null: the end of the input) to the decoder and the
  // frames it gives on. False when they were declined.
  bool decode(const AVPacket *packet, FrameWork &work);

  InputContextPtr input_;
  int video_index_ = -1;
  int audio_index_ = -1;
  VideoDecoder decoder_;
  PacketPtr packet_;
  FrameFilter *filter_ = nullptr;
};
