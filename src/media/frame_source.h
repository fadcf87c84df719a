// One reading of an input video, shared by every pass that decodes it: the
// input opened, its video decoder set up, and every decoded frame handed in
// order to the work the pass supplies, with one handling of the cancel
// request, read errors, damaged data and the complete drain at the end.
//
// A pass is written as:
//
//   FrameSource source;
//   if (!source.open(path, control, &error)) ... fail (the texts are set) ...
//   ... its checks of the video stream (source.video_stream()) ...
//   if (!source.open_decoder(kItsDecoderTexts, &error)) ... fail ...
//   MyWork work;                  // a FrameWork: what it does with each frame
//   switch (source.read(control, work, &error)) { ... }
//
// The work may also take the packets of the other streams (the audio stage)
// and stop the reading early. Between the decoder and the work stands the
// deinterlacer (media/deinterlacer.h), which makes interlaced video
// progressive for every pass alike and leaves progressive video untouched.
#pragma once

#include <cstdint>

#include "base/job_control.h"
#include "base/job_error.h"
#include "media/deinterlacer.h"
#include "media/ffmpeg_holders.h"
#include "media/frame_work.h"
#include "media/video_decoder.h"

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
  // The frames could not be read to their end: a read error ("read failed:
  // %s" in both texts), or the deinterlacer failed (its reason in the job's).
  Failed,
};

class FrameSource {
 public:
  // Opens the input and picks its streams (see open_input); false with the
  // reason in both texts of *error. Once the job is asked to stop, no more
  // of the input is read, also within the demuxer's own reading (the
  // control must outlive the source); an open that a stop request ended
  // leaves *error as it was.
  bool open(const char *path, const JobControl &control, JobError *error);

  AVFormatContext *input() const { return input_.get(); }
  AVStream *video_stream() const { return input_->streams[video_index_]; }
  int video_index() const { return video_index_; }
  int audio_index() const { return audio_index_; }  // -1 when the input has no audio

  // Sets up the video stream's decoder, at `detail` with `threads`, and the
  // packet the reading uses. False with the pass's text for the failure (or
  // "oom") in the job's text.
  bool open_decoder(const DecoderTexts &texts, JobError *error, DecodeDetail detail = DecodeDetail::Full,
                    DecodeThreads threads = DecodeThreads::Codec);

  // Another stage between the decoder and the work, in the deinterlacer's
  // place; null (the default) for the deinterlacer. It must outlive the
  // reading.
  void set_filter(FrameFilter *filter) { filter_ = filter; }

  // Whether the reading has made interlaced frames progressive.
  bool deinterlacing() const { return deinterlacer_.deinterlacing(); }

  // Reads the input once from where it stands: every packet of the video
  // stream goes to the decoder (a packet it refuses is damaged data and
  // skipped) and every frame it gives to the work, through the stage before
  // it; every other packet to work.take_other_packet. The
  // cancel request is looked at before the first packet, after every packet
  // and at the end of the input; a read error there is no end of the input.
  // At the end the decoder is drained completely (frames it held back for
  // B-frames or frame threads reach the work too), then the stage.
  SourceEnd read(const JobControl &control, FrameWork &work, JobError *error);

  // Frees the packet and the decoder; the input stays open.
  void release_decoder();
  // Frees everything, the input last.
  void close();

 private:
  // Hands one packet (null: the end of the input) to the decoder and the
  // frames it gives on. False when they were declined or the stage failed.
  bool decode(const AVPacket *packet, FrameWork &work);
  // After decode returned false: true with the reason in *error when the
  // deinterlacer failed.
  bool stage_failed(JobError *error) const;

  InputContextPtr input_;
  int video_index_ = -1;
  int audio_index_ = -1;
  VideoDecoder decoder_;
  PacketPtr packet_;
  Deinterlacer deinterlacer_;
  FrameFilter *filter_ = nullptr;
};
