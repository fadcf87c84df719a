// Which streams of the input a stabilization's output keeps beside its
// video, and how: audio encoded again or copied, subtitles copied or
// converted to the text format the container holds. What the container
// cannot take is left out and said in the job's notes.
#pragma once

#include <string>
#include <vector>

extern "C" {
#include <libavformat/avformat.h>
}

#include "base/containers.h"
#include "mux/output.h"

struct TrackOptions {
  bool keep_audio = true;
  bool all_audio = false;    // every audio stream, not only the first
  bool copy_audio = false;   // copied where the container holds the codec
  bool subtitles = false;    // every subtitle stream
};

// Why a stream was left out.
enum class LeftOut {
  No,
  DoesNotFit,      // the container holds neither its codec nor one it converts to
  NoDecoder,       // it would have to be encoded again, and FFmpeg cannot decode it
  NotSetUp,        // its track got no stream (its encoder or converter would not open)
};

// One stream the options asked for: its kind, its number among the input's
// streams of that kind (from 1), its codec, and the track made for it (null
// when left out from the start).
struct AskedTrack {
  TrackKind kind = TrackKind::kAudio;
  int number = 0;
  const char *codec = "";
  const OutputTrack *track = nullptr;
  LeftOut left_out = LeftOut::No;
};

// Adds to `out` a track for every stream of `input` the options ask for:
// the audio stream `first_audio` (the input's chosen one) or every audio
// stream in input order, then every subtitle stream. Returns what was
// asked for, in that order.
std::vector<AskedTrack> add_output_tracks(Output &out, const AVFormatContext *input, int video_index,
                                          int first_audio, const Container &container,
                                          const TrackOptions &options);

// Once the output is open: what it left out, one clause per kind of stream
// ("kept 2 of 3 audio tracks: track 3 (truehd) does not fit .mp4"),
// joined by "; "; empty when it kept everything asked for. A track that
// got no stream of its own counts as left out.
std::string left_out_notes(const std::vector<AskedTrack> &asked, const Container &container);
