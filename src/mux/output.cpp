// Output encoding and muxing of a stabilization.
#include "mux/output.h"

#include "platform/files.h"

void Output::add_track(std::unique_ptr<OutputTrack> track) { tracks_.push_back(std::move(track)); }

bool Output::open(const char *path, const Container &container, const VideoTrackSettings &video, JobError *error,
                  const JobControl *control) {
  // The container comes first: the encoder's settings depend on it.
  bool ok = muxer_.begin(container, path, error, control) && video_.open_encoder(muxer_, video) &&
            muxer_.create_context(path) && video_.add_stream(muxer_);
  if (ok) {
    for (const std::unique_ptr<OutputTrack> &track : tracks_) track->add_stream(muxer_);
    ok = muxer_.open_file_and_write_header(path);
  }
  if (!ok) release();  // the new file, if any, is removed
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

bool Output::commit() { return muxer_.commit(); }

void Output::release() {
  tracks_.clear();
  video_.release();
  muxer_.release();
}

std::int64_t output_size(const char *path, std::int64_t keep) {
  std::int64_t size = file_size(path);
  return size > 0 ? size : keep;
}
