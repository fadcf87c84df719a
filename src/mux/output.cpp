// Output encoding and muxing of a stabilization.
#include "mux/output.h"

#include "mux/carried_metadata.h"
#include "platform/files.h"

namespace {

bool has_colour_description(const ColourTags &c) {
  return c.range != AVCOL_RANGE_UNSPECIFIED || c.primaries != AVCOL_PRI_UNSPECIFIED ||
         c.transfer != AVCOL_TRC_UNSPECIFIED || c.matrix != AVCOL_SPC_UNSPECIFIED;
}

}  // namespace

void Output::add_track(std::unique_ptr<OutputTrack> track) { tracks_.push_back(std::move(track)); }

bool Output::open(const char *path, const Container &container, const VideoTrackSettings &video, JobError *error,
                  const JobControl *control) {
  // The container comes first: the encoder's settings depend on it.
  bool ok = muxer_.begin(container, path, error, control) && video_.open_encoder(muxer_, video) &&
            muxer_.create_context(path) && video_.add_stream(muxer_);
  if (ok) {
    // The input stream each output stream comes from, in output order.
    std::vector<int> sources{extras_.input_video};
    for (const std::unique_ptr<OutputTrack> &track : tracks_) {
      track->add_stream(muxer_);
      if (muxer_.context()->nb_streams > sources.size()) sources.push_back(track->input_index());
    }
    if (extras_.faststart) muxer_.add_movflag("faststart");
    // QuickTime's colour box, which holds the range, is written only when
    // asked; a video without a colour description keeps the file as it was.
    if (has_colour_description(video.encoder.colour)) muxer_.add_movflag("write_colr");
    ok = carry_metadata(sources) && muxer_.open_file_and_write_header(path);
  }
  if (!ok) release();  // the new file, if any, is removed
  return ok;
}

bool Output::carry_metadata(const std::vector<int> &stream_sources) {
  const AVFormatContext *input = extras_.input;
  if (!extras_.metadata || input == nullptr) return true;
  AVFormatContext *output = muxer_.context();
  bool ok = carry_tags(input->metadata, &output->metadata);
  for (unsigned i = 0; i < output->nb_streams && i < stream_sources.size(); ++i) {
    int from = stream_sources[i];
    if (from >= 0 && from < static_cast<int>(input->nb_streams))
      ok = ok && carry_tags(input->streams[from]->metadata, &output->streams[i]->metadata);
  }
  ok = ok && carry_timecode(input, &output->streams[0]->metadata);
  const AVStream *video = extras_.input_video >= 0 ? input->streams[extras_.input_video] : nullptr;
  ok = ok && carry_chapters(input, output, video != nullptr ? video->start_time : AV_NOPTS_VALUE,
                            video != nullptr ? video->time_base : AVRational{1, 1});
  // QuickTime's own keys (com.apple.quicktime.*) and any other name fit
  // only in the keyed metadata; MP4's usual list holds a dozen names.
  if (ok && av_dict_count(output->metadata) > 0) muxer_.add_movflag("use_metadata_tags");
  if (!ok) muxer_.error()->fail(ErrorCause::OutOfMemory, "oom");
  return ok;
}

const char *Output::start_tracks(ErrorCause *cause) {
  for (const std::unique_ptr<OutputTrack> &track : tracks_)
    if (track->has_stream())
      if (const char *message = track->start(cause)) return message;
  return nullptr;
}

void Output::write_packet(const AVPacket *packet) {
  for (const std::unique_ptr<OutputTrack> &track : tracks_) {
    if (track->input_index() == packet->stream_index) {
      if (track->has_stream()) track->write(muxer_, video_.clock(), packet);
      return;
    }
  }
}

bool Output::write_video_frame(AVFrame *frame, std::int64_t input_pts) {
  return video_.write_frame(muxer_, frame, input_pts);
}

bool Output::write_last_video_frame(AVFrame *frame, std::int64_t input_pts) {
  return video_.write_last_frame(muxer_, frame, input_pts);
}

bool Output::finish() {
  video_.flush(muxer_);
  for (const std::unique_ptr<OutputTrack> &track : tracks_)
    if (track->has_stream()) track->finish(muxer_, video_.clock());
  return write_trailer();
}

bool Output::write_trailer() { return muxer_.write_trailer(); }

bool Output::close_file() { return muxer_.close_file(); }

CommitResult Output::commit(CommitRule rule) { return muxer_.commit(rule); }

void Output::release() {
  tracks_.clear();
  video_.release();
  muxer_.release();
}

std::int64_t output_size(const char *path, std::int64_t keep) {
  std::int64_t size = file_size(path);
  return size > 0 ? size : keep;
}
