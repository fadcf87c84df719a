// The output of a stabilization: a file in one container of the table, with
// the encoded video as stream 0 and any number of tracks beside it (audio
// encoded again, streams copied from the input), written under a hidden name
// beside the output path and moved over it only once committed.
//
// All of it runs on the job's worker thread. It reports through the JobError
// and reads the JobControl that open was given.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/containers.h"
#include "base/job_control.h"
#include "base/job_error.h"
#include "media/ffmpeg_holders.h"
#include "mux/muxer.h"
#include "mux/output_track.h"
#include "mux/video_track.h"

// What an output carries from its input beside its tracks, and how its
// container is laid out.
struct OutputExtras {
  const AVFormatContext *input = nullptr;  // where tags and chapters come from; null: nowhere
  int input_video = -1;                    // the input's video stream, whose tags the video keeps
  // The container's tags, every kept stream's tags and the chapters (see
  // mux/carried_metadata.h). The display matrix and the colour description
  // are the video's own and stay whatever this says.
  bool metadata = false;
  // MP4, MOV, M4V: the index before the data, so that the file plays while
  // it loads (the muxer moves it there in a second pass at the trailer).
  bool faststart = false;
};

class Output {
 public:
  Output() = default;
  Output(const Output &) = delete;
  Output &operator=(const Output &) = delete;
  // Releases everything; a file that was not committed is removed.
  ~Output() { release(); }

  // A track beside the video, before open; streams follow the video in the
  // order tracks are added.
  void add_track(std::unique_ptr<OutputTrack> track);

  // What open carries from the input and how it lays out the file; the
  // input must outlive the output's open.
  void set_extras(const OutputExtras &extras) { extras_ = extras; }

  // Makes the video encoder from `video`, the container's muxer with the
  // video stream and every track's stream, creates the new file beside
  // `path` and writes the header. Nothing at `path` itself is touched before
  // commit. On failure returns false with everything released (the tracks
  // too), the new file removed, and the message in both texts of `error`, or
  // in the job's text alone for "no output stream". `error` must not be null;
  // `control` may be. An Output that failed to open may be opened again,
  // with its tracks added again.
  //
  // Messages: "unknown output format for %s", "encoder %s not available",
  // "oom", "encoder open: %s", "cannot create output context", "no output
  // stream", "cannot open output file %s", "write header failed".
  bool open(const char *path, const Container &container, const VideoTrackSettings &video, JobError *error,
            const JobControl *control);

  // Once before the first packet: what the tracks need to take packets (an
  // encoded track's decoder). Null, or the message the job fails with (its
  // cause in *cause).
  const char *start_tracks(ErrorCause *cause);

  // A packet of the input that is not its video: to the track that takes
  // its stream; nobody's packets are dropped. The packet stays the caller's.
  void write_packet(const AVPacket *packet);

  // See VideoTrack::write_frame and write_last_frame.
  bool write_video_frame(AVFrame *frame, std::int64_t input_pts);
  bool write_last_video_frame(AVFrame *frame, std::int64_t input_pts);

  // End of input: drains the video encoder, finishes every track, then
  // write_trailer, whose result it gives.
  bool finish();

  // Writes the trailer (also after a cancelled or failed frame loop). False
  // when it failed; that also records "write trailer failed: <the system's
  // reason>" in the process-wide text unless the job has been asked to stop.
  bool write_trailer();

  // Writes out and closes the file. False when a write or the close failed:
  // the file is incomplete, and the reason is recorded as for a failed
  // trailer.
  bool close_file();

  // Moves the closed, complete file to the output path: over what stands
  // there (Replace), or only when nothing does (NoReplace; a file that
  // appeared while the job ran stays, and the result is Exists). Failed when
  // the move fails (errno tells why); the old file at the path, if any, then
  // stays.
  CommitResult commit(CommitRule rule = CommitRule::Replace);

  // Releases the tracks, the video encoder and the container, in this order,
  // then the file, which is removed unless committed.
  void release();

  // An encoder refused a frame, a write failed or a track lost data: the
  // frame loop stops and the job fails.
  bool failed() const { return muxer_.failed(); }

  // Length of the video written so far, in seconds.
  double written_seconds() const { return video_.written_seconds(); }

  const VideoTrack &video() const { return video_; }
  const Muxer &muxer() const { return muxer_; }

 private:
  bool carry_metadata(const std::vector<int> &stream_sources);

  Muxer muxer_;
  VideoTrack video_;
  OutputExtras extras_;
  std::vector<std::unique_ptr<OutputTrack>> tracks_;
};

// Size of the finished file, or `keep` when it cannot be read.
std::int64_t output_size(const char *path, std::int64_t keep);
