// generate_clip: sets up the output's streams in the requested order,
// renders and encodes the frames with the tone interleaved by time, and
// writes the motion CSV.
#include "clipgen/clipgen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "clipgen/av_output.h"
#include "clipgen/camera_path.h"
#include "clipgen/scene.h"
#include "clipgen/tracks.h"

namespace {

// Returns the message of the first rule clip_spec breaks, or an empty string when it breaks none;
// generate_clip treats any non-empty result as failure before it touches the file system. Many
// limits match main's option checks, and here they also hold for a ClipSpec built directly in
// code.
std::string check_spec(const ClipSpec &clip_spec) {
  if (clip_spec.out_path.empty()) return "no output path";
  if (clip_spec.fps_num <= 0 || clip_spec.fps_den <= 0) return "frame rate must be positive";
  if (clip_spec.frames < 1) return "at least one frame is needed";
  if (clip_spec.video && (clip_spec.width < 1 || clip_spec.height < 1)) return "bad picture size";
  if (!clip_spec.video && clip_spec.audio_codec.empty()) return "a clip without video needs audio";
  if (clip_spec.threads < 0) return "bad thread count";
  // Written as a negated comparison so that a NaN delay, for which every comparison is false, is
  // rejected too; the same form guards the shake parts, object size, contrast and jumps below.
  if (!(std::fabs(clip_spec.audio_delay) < 3600.0)) return "audio delay out of range";
  // Each shake part must lie in [0, 1e6); a negative, NaN or huge value fails with this same
  // message.
  for (double part : {clip_spec.wander, clip_spec.tremor, clip_spec.turns}) {
    if (!(part >= 0.0 && part < 1e6)) return "shake parts must be at least 0";
  }
  if (clip_spec.cut_frame < 0 || clip_spec.fade_start < 0 || clip_spec.fade_frames < 0) {
    return "cut and fade frames must not be negative";
  }
  if (!(clip_spec.object_size >= 0.01 && clip_spec.object_size <= 0.9)) return "object size must be 0.01 to 0.9";
  if (!(clip_spec.background_contrast >= 0.0 && clip_spec.background_contrast <= 1.0)) {
    return "background contrast must be 0 to 1";
  }
  if (clip_spec.drop_frames < 0 || clip_spec.drop_frames > 1000) return "bad number of dropped frames";
  // Vfr, dropped frames and a rate change are three ways of timing the frames, and these checks
  // allow at most one of them, since clip_frame_times and write_clip each pick a single source of
  // times.
  if (clip_spec.vfr && clip_spec.drop_frames > 0) return "vfr and dropped frames do not mix";
  // rate_change_fps is checked even when rate_change_frame is 0, so the default of 24 must stay
  // within 1..240.
  if (clip_spec.rate_change_frame < 0 || clip_spec.rate_change_fps <= 0 || clip_spec.rate_change_fps > 240)
    return "bad rate change";
  if (clip_spec.rate_change_frame > 0 && (clip_spec.vfr || clip_spec.drop_frames > 0))
    return "a rate change mixes with neither vfr nor dropped frames";
  // sar_num 0 is allowed and means the aspect ratio stays unset; the denominator must always be
  // positive.
  if (clip_spec.sar_num < 0 || clip_spec.sar_den <= 0) return "bad sample aspect ratio";
  if (!clip_spec.transfer.empty() && clip_spec.transfer != "pq" && clip_spec.transfer != "hlg")
    return "transfer must be pq or hlg";
  if (!clip_spec.field_order.empty() && clip_spec.field_order != "tt" && clip_spec.field_order != "bb")
    return "field order must be tt or bb";
  // A jump must start at least 0 seconds into the tone, and its shift must be under an hour either
  // way.
  for (const ClipSpec::AudioJump &jump : clip_spec.audio_jumps)
    if (!(jump.at >= 0.0 && std::fabs(jump.shift) < 3600.0)) return "bad audio jump";
  return {};
}

// Everything generate_clip creates; members are released in reverse order,
// the output (which closes the file) last.
struct Clip {
  ClipOutputPtr output;
  std::vector<std::unique_ptr<VideoTrack>> videos;
  std::unique_ptr<AudioTrack> audio;
  ClipPacketPtr packet;
  bool file_created = false;  // the output file exists and is ours to remove on failure
};

// Seconds of the whole clip: the last frame's time plus one frame interval.
double clip_duration(const ClipSpec &clip_spec, const std::vector<double> &times) {
  // After a rate change the last frames come at rate_change_fps, so the closing interval uses that
  // rate: 30 frames at 30/1 end at 29/30 s plus 1/30 s, a duration of exactly 1 s, while with a
  // change to 24 fps the interval added is 1/24 s.
  double interval = clip_spec.rate_change_frame > 0 ? 1.0 / clip_spec.rate_change_fps
                                                   : static_cast<double>(clip_spec.fps_den) / clip_spec.fps_num;
  return (times.empty() ? 0.0 : times.back()) + interval;
}

// Converts a time to a sample count at the audio encoder's rate, rounded to nearest: 0.5 s at
// 48000 Hz is sample 24000.
long long sample_at(const AudioTrack &audio, double seconds) {
  return std::llround(seconds * audio.encoder->sample_rate);
}

// Streams are added in output order: audio first when audio_first is set, then the main video,
// then the half-size one, then audio otherwise. An empty audio codec adds no audio track and
// counts as success.
bool add_streams(const ClipSpec &clip_spec, double duration, Clip &clip, std::string *error) {
  auto add_audio = [&]() {
    if (clip_spec.audio_codec.empty()) return true;
    clip.audio = std::make_unique<AudioTrack>();
    return add_audio_track(clip_spec, clip.output.get(), duration, clip.audio.get(), error);
  };
  auto add_video = [&](int w, int h, double scale) {
    clip.videos.push_back(std::make_unique<VideoTrack>());
    return add_video_track(clip_spec, clip.output.get(), w, h, scale, clip.videos.back().get(), error);
  };
  if (clip_spec.audio_first && !add_audio()) return false;
  if (clip_spec.video) {
    if (!add_video(clip_spec.width, clip_spec.height, 1.0)) return false;
    if (clip_spec.two_video) {
      // The same scene at half size, so a reader can tell the streams apart.
      int w = std::max(2, (clip_spec.width / 2) & ~1);
      int h = std::max(2, (clip_spec.height / 2) & ~1);
      if (!add_video(w, h, static_cast<double>(clip_spec.width) / w)) return false;
    }
  }
  if (!clip_spec.audio_first && !add_audio()) return false;
  return true;
}

bool write_clip(const ClipSpec &clip_spec, Clip &clip, std::string *error) {
  AVFormatContext *raw = nullptr;
  // With no format given, the container is chosen from the output path's extension; failure means
  // the extension names no known muxer.
  int rc = avformat_alloc_output_context2(&raw, nullptr, nullptr, clip_spec.out_path.c_str());
  if (rc < 0 || raw == nullptr) {
    *error = "no container for " + clip_spec.out_path;
    return false;
  }
  // Owned by clip from here on, so every early return below still frees the context when the Clip
  // is destroyed.
  clip.output.reset(raw);
  AVFormatContext *output = raw;
  // No random identifiers or version strings: the same ClipSpec gives the same bytes.
  output->flags |= AVFMT_FLAG_BITEXACT;

  // Times in seconds drive the audio interleaving and the duration; ticks are the integer video
  // timestamps, left empty for a constant rate so that frame i gets pts i.
  std::vector<double> times = clip_frame_times(clip_spec);
  std::vector<long long> ticks = fine_frame_times(clip_spec) ? vfr_ticks(clip_spec)
                                 : clip_spec.drop_frames > 0 ? dropped_frame_slots(clip_spec)
                                                             : std::vector<long long>();
  double duration = clip_duration(clip_spec, times);
  if (!add_streams(clip_spec, duration, clip, error)) return false;

  clip.packet.reset(av_packet_alloc());
  if (!clip.packet) {
    *error = "oom";
    return false;
  }
  // Formats flagged AVFMT_NOFILE do their own I/O, so only the others get a file opened here, and
  // only then is the file counted as ours to delete.
  if (!(output->oformat->flags & AVFMT_NOFILE)) {
    rc = avio_open(&output->pb, clip_spec.out_path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) {
      *error = av_failure("open output", rc);
      return false;
    }
    clip.file_created = true;
  }
  AVDictionary *options = nullptr;
  if (clip_spec.faststart) av_dict_set(&options, "movflags", "+faststart", 0);
  rc = avformat_write_header(output, &options);
  av_dict_free(&options);
  if (rc < 0) {
    *error = av_failure("write header", rc);
    return false;
  }

  AVPacket *packet = clip.packet.get();
  if (clip_spec.video) {
    // Audio that leads the video: the video's timestamps start later.
    long long video_offset = 0;
    // Only a negative delay with audio present moves the video. Example: -0.5 s with a 1/30 time
    // base gives av_rescale_q(500000, 1/1000000, 1/30) = 15 ticks of offset.
    if (clip_spec.audio_delay < 0.0 && clip.audio) {
      AVRational tb = clip.videos.front()->encoder->time_base;
      video_offset = av_rescale_q(std::llround(-clip_spec.audio_delay * 1e6), AVRational{1, 1000000}, tb);
    }
    std::vector<CameraPose> poses = camera_path(clip_spec);
    Scene scene = make_scene(clip_spec);
    for (int i = 0; i < clip_spec.frames; ++i) {
      bool black = i < clip_spec.black_frames;
      // One pts per frame, shared by every video stream, so the half-size stream stays in step
      // with the main one.
      long long pts = (ticks.empty() ? i : ticks[i]) + video_offset;
      for (auto &video : clip.videos) {
        // Each frame gets its own pose and the pose half a frame later, for a second field; both
        // streams get the same poses.
        FramePoses at{poses[i], halfway_to_next(poses, i)};
        if (!write_video_frame(*video, frame_look(scene, clip_spec, i), at, black, pts, output, packet, error)) {
          return false;
        }
      }
      // Audio follows up to the next frame's time, so the muxer interleaves
      // without buffering the whole tone.
      double next = i + 1 < clip_spec.frames ? times[i + 1] : duration;
      if (clip.audio && !write_audio_until(*clip.audio, sample_at(*clip.audio, next), output, packet, error)) {
        return false;
      }
    }
    // After the last frame each video encoder is called once with a null frame to end its stream,
    // before the audio's remaining samples are written.
    for (auto &video : clip.videos) {
      if (!encode_and_write(video->encoder.get(), nullptr, video->stream, output, packet, error)) return false;
    }
  }
  // Writes the samples the per-frame loop did not reach, which is all of them for an audio-only
  // clip, then ends the audio encoder the same way.
  if (clip.audio) {
    AudioTrack &audio = *clip.audio;
    if (!write_audio_until(audio, audio.total_samples, output, packet, error)) return false;
    if (!encode_and_write(audio.encoder.get(), nullptr, audio.stream, output, packet, error)) return false;
  }
  rc = av_write_trailer(output);
  if (rc < 0) {
    *error = av_failure("write trailer", rc);
    return false;
  }
  // Closing flushes buffered output, so its error is reported; for AVFMT_NOFILE formats nothing
  // was opened here.
  if (output->pb && !(output->oformat->flags & AVFMT_NOFILE)) {
    rc = avio_closep(&output->pb);
    if (rc < 0) {
      *error = av_failure("close output", rc);
      return false;
    }
  }
  return true;
}

}  // namespace

bool generate_clip(const ClipSpec &clip_spec, std::string *error) {
  // When the caller passes no error string, reasons still go to a local one, so the code below
  // needs no null checks.
  std::string ignored;
  std::string &reason = error ? *error : ignored;
  reason.clear();
  reason = check_spec(clip_spec);
  if (!reason.empty()) return false;
  bool ok;
  bool created;
  {
    Clip clip;
    ok = write_clip(clip_spec, clip, &reason);
    created = clip.file_created;
  }
  // The motion CSV is written only after the clip itself succeeded, and a failure to write it also
  // removes the video file.
  if (ok && !clip_spec.motion_csv.empty() && !write_motion_csv(clip_spec.motion_csv, clip_motion(clip_spec))) {
    reason = "cannot write " + clip_spec.motion_csv;
    ok = false;
  }
  // Only a file this call opened is removed, so a failure before avio_open leaves any existing
  // file at out_path alone.
  if (!ok && created) std::remove(clip_spec.out_path.c_str());
  return ok;
}
