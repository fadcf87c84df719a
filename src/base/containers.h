// The containers a stabilization writes, as plain data: for each output
// extension the muxer that writes it, the codecs each kind of track may have
// in it, and the two rules the output follows for it. The library and vstab
// read the same table; the FFmpeg side of a container stays in mux/.
#pragma once

#include <span>

// Where the audio encoder's priming samples (the silence an AAC encoder puts
// before the first real sample) end up.
enum class AudioPriming {
  // The container keeps each stream's start time: the priming lies before
  // time 0 and players skip it.
  kBeforeStart,
  // The container plays every stream from the file's start (AVI): the
  // priming plays at 0, so the input's samples under it are dropped, and
  // audio that starts after the video is preceded by silence.
  kFromFileStart,
};

enum class TrackKind { kVideo, kAudio, kSubtitle };

struct Container {
  const char *extension;  // lower case, without the dot: "mkv"
  const char *muxer;      // FFmpeg's muxer name: "matroska"
  // FFmpeg's codec names (as avcodec_get_name gives them) the container
  // holds, per kind of track; each list ends with a null.
  const char *const *video_codecs;
  const char *const *audio_codecs;
  const char *const *subtitle_codecs;
  // The container stores one fixed frame rate per stream (AVI): frames are
  // put on the slots of a constant rate instead of keeping their own times.
  bool constant_rate;
  AudioPriming audio_priming;
};

// Every container, in the order lists of them are shown.
std::span<const Container> containers();

// The container of an extension given without its dot, ignoring ASCII case;
// null when the table has none.
const Container *container_by_extension(const char *extension);

// The container of an output path: by the text after the path's last '.'
// (a dot in a directory name counts, so "a.mkv/out" has none that matches),
// and MP4 for anything the table does not name, a path without a dot
// included.
const Container &container_for_path(const char *path);

// Whether `container` holds a track of `kind` coded with `codec`.
bool container_holds(const Container &container, TrackKind kind, const char *codec);
