/*
 * Drives one reading of an input video. open hands the path to open_input and adopts the context;
 * open_decoder sets up the video decoder, tells the deinterlacer the stream's field order and
 * allocates the one packet; read pulls packets with av_read_frame, sends video packets through
 * decode and hands the rest to the work. decode passes each decoded frame to the set filter or,
 * when none is set, to the deinterlacer, and stage_failed turns a deinterlacer failure into the
 * job's error. open must succeed before open_decoder, and open_decoder before read, because read
 * uses input_ and packet_ as they stand.
 */
#include "media/frame_source.h"

#include "base/text.h"
#include "media/input.h"

bool FrameSource::open(const char *path, const JobControl &control, JobError *error) {
  // Releases whatever an earlier open left, so the same source can be opened again.
  close();
  AVFormatContext *raw = nullptr;
  // The reason is collected here and copied into *error only when the job was not cancelled, so an
  // open that the stop request ended leaves *error unchanged.
  JobError opening;
  if (open_input(path, &raw, &video_index_, &audio_index_, &opening, control.cancel_requested) != 0) {
    if (!control.cancelled()) *error = opening;
    return false;
  }
  input_.reset(raw);
  return true;
}

bool FrameSource::open_decoder(const DecoderTexts &texts, JobError *error, DecodeDetail detail,
                               DecodeThreads threads) {
  const AVStream *video = video_stream();
  switch (decoder_.open(video, detail, threads)) {
    case VideoDecoderStatus::Ok: break;
    case VideoDecoderStatus::NoDecoder:
      if (texts.names_codec) {
        // Formatted through a short buffer, as the other set-up messages are.
        const char *name = avcodec_get_name(video->codecpar->codec_id);
        char text[128];
        format_text(text, sizeof text, "%s for %s", texts.no_decoder, name ? name : "?");
        error->fail_job(ErrorCause::InputUnsupported, "%s", text);
      } else {
        error->fail_job(ErrorCause::InputUnsupported, "%s", texts.no_decoder);
      }
      return false;
    case VideoDecoderStatus::NoMemory: error->fail_job(ErrorCause::OutOfMemory, "oom"); return false;
    case VideoDecoderStatus::OpenFailed:
      error->fail_job(ErrorCause::InputUnsupported, "%s", texts.open_failed);
      return false;
  }
  deinterlacer_.set_stream(stream_field_order(video->codecpar));
  // This single packet is reused for every av_read_frame in read.
  packet_.reset(av_packet_alloc());
  if (!packet_) {
    error->fail_job(ErrorCause::OutOfMemory, "oom");
    return false;
  }
  return true;
}

bool FrameSource::decode(const AVPacket *packet, FrameWork &work) {
  // A set filter replaces the deinterlacer completely; the two never run together.
  FrameFilter *stage = filter_ != nullptr ? filter_ : &deinterlacer_;
  bool go_on = decoder_.decode(packet, [stage, &work](const AVFrame *frame, std::int64_t timestamp) {
    return stage->filter(frame, timestamp, work);
  });
  // Once the decoder is drained, the stage gives what it still holds.
  if (go_on && packet == nullptr) go_on = stage->filter(nullptr, AV_NOPTS_VALUE, work);
  return go_on;
}

bool FrameSource::stage_failed(JobError *error) const {
  if (filter_ != nullptr || !deinterlacer_.failed()) return false;
  deinterlacer_.report_failure(error);
  return true;
}

SourceEnd FrameSource::read(const JobControl &control, FrameWork &work, JobError *error) {
  if (control.cancelled()) return SourceEnd::Cancelled;
  AVPacket *packet = packet_.get();
  while (av_read_frame(input_.get(), packet) >= 0) {
    bool go_on = true;
    if (packet->stream_index == video_index_)
      go_on = decode(packet, work);
    else
      work.take_other_packet(packet);
    // The packet is unreferenced before any early return, so it holds no data when read stops or
    // is called again.
    av_packet_unref(packet);
    if (control.cancelled()) return SourceEnd::Cancelled;
    // A false from decode counts as Failed only when the deinterlacer failed. With another filter
    // set, or when the work declined a frame, the reading ends as Stopped.
    if (!go_on && stage_failed(error)) return SourceEnd::Failed;
    if (!go_on || !work.wants_more()) return SourceEnd::Stopped;
  }
  // The loop also ends when the stop request made the reads fail, and that must not be reported as
  // a read error.
  if (control.cancelled()) return SourceEnd::Cancelled;
  // A file that cannot be read further is no end of the input: what was
  // read so far would stand for the whole video.
  if (int e = input_read_error(input_.get())) {
    report_read_failure(e, error);
    return SourceEnd::Failed;
  }
  // The work may decline frames of the drain; it knows why.
  if (!decode(nullptr, work) && stage_failed(error)) return SourceEnd::Failed;
  return SourceEnd::Finished;
}

void FrameSource::release_decoder() {
  deinterlacer_.release();
  packet_.reset();
  decoder_.release();
}

void FrameSource::close() {
  // The decoder is released before the input is reset, so it never outlives the context its stream
  // came from.
  release_decoder();
  input_.reset();
  video_index_ = -1;
  audio_index_ = -1;
}
