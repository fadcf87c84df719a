/*
 * Holds one static table of output containers, each with null-ended codec lists. A container is
 * picked by a path's extension, and a codec is tested against the chosen entry. Extension lookups
 * ignore ASCII case and scan in table order, so the first match wins. container_for_path falls
 * back to the first entry, MP4.
 */
#include "base/containers.h"

#include <cstring>

#include "base/ascii.h"

namespace {

// What each muxer takes and players commonly read; the tests hold every
// entry against FFmpeg's own answer where its muxer gives one.
constexpr const char *kMp4Video[] = {"h264", "hevc", "mpeg4", "av1", "vp9", nullptr};
// The mp4 and m4v entries share these lists and the mp4 muxer.
constexpr const char *kMp4Audio[] = {"aac", "mp3", "ac3", "eac3", "alac", "flac", "opus", nullptr};
constexpr const char *kMovVideo[] = {"h264", "hevc", "mpeg4", "prores", "mjpeg", nullptr};
constexpr const char *kMovAudio[] = {"aac", "alac", "mp3", "ac3", "eac3", "pcm_s16le", "pcm_s16be", "pcm_s24le",
                                     nullptr};
constexpr const char *kQuickTimeSubtitles[] = {"mov_text", nullptr};
constexpr const char *kMatroskaVideo[] = {"h264", "hevc", "av1", "vp8", "vp9", "mpeg4", "mpeg2video", "prores",
                                          "mjpeg", nullptr};
constexpr const char *kMatroskaAudio[] = {"aac",  "mp3",    "ac3",  "eac3", "dts",       "truehd",
                                          "flac", "opus",   "vorbis", "alac", "pcm_s16le", nullptr};
constexpr const char *kMatroskaSubtitles[] = {"subrip", "ass", "webvtt", "hdmv_pgs_subtitle", "dvd_subtitle",
                                              nullptr};
constexpr const char *kAviVideo[] = {"h264", "mpeg4", "mjpeg", nullptr};
constexpr const char *kAviAudio[] = {"mp3", "ac3", "aac", "pcm_s16le", nullptr};
constexpr const char *kTsVideo[] = {"h264", "hevc", "mpeg2video", nullptr};
constexpr const char *kTsAudio[] = {"aac", "mp3", "mp2", "ac3", "eac3", "opus", nullptr};
constexpr const char *kTsSubtitles[] = {"dvb_subtitle", nullptr};
constexpr const char *kWebmVideo[] = {"vp8", "vp9", "av1", nullptr};
constexpr const char *kWebmAudio[] = {"opus", "vorbis", nullptr};
constexpr const char *kWebmSubtitles[] = {"webvtt", nullptr};
// An empty list: the AVI entry uses it for subtitles, so container_holds answers false for every
// subtitle codec there.
constexpr const char *kNone[] = {nullptr};

// Every entry except AVI keeps the priming before the start.
constexpr AudioPriming kKept = AudioPriming::kBeforeStart;

// MP4 first: it is what a path the table does not name gets.
constexpr Container kContainers[] = {
    {"mp4", "mp4", kMp4Video, kMp4Audio, kQuickTimeSubtitles, false, kKept},
    {"m4v", "mp4", kMp4Video, kMp4Audio, kQuickTimeSubtitles, false, kKept},
    {"mov", "mov", kMovVideo, kMovAudio, kQuickTimeSubtitles, false, kKept},
    {"mkv", "matroska", kMatroskaVideo, kMatroskaAudio, kMatroskaSubtitles, false, kKept},
    {"avi", "avi", kAviVideo, kAviAudio, kNone, true, AudioPriming::kFromFileStart},
    {"ts", "mpegts", kTsVideo, kTsAudio, kTsSubtitles, false, kKept},
    {"webm", "webm", kWebmVideo, kWebmAudio, kWebmSubtitles, false, kKept},
};

// A linear strcmp up to the list's null. It is case-sensitive, so a codec must be named exactly as
// the lists write it: "h264" matches, "H264" does not.
bool listed(const char *const *names, const char *name) {
  for (; *names != nullptr; ++names)
    if (std::strcmp(*names, name) == 0) return true;
  return false;
}

}  // namespace

std::span<const Container> containers() { return kContainers; }

// Returns a pointer into the static table, valid for the whole program; "M4V" finds the m4v entry.
const Container *container_by_extension(const char *extension) {
  for (const Container &c : kContainers)
    if (ascii_iequal(extension, c.extension)) return &c;
  return nullptr;
}

const Container &container_for_path(const char *path) {
  // strrchr takes the last dot anywhere in the path. "clip.final.MKV" gives "MKV", the matroska
  // entry; "out." gives an empty extension, which no entry has, so MP4.
  const char *dot = std::strrchr(path, '.');
  const Container *found = dot != nullptr ? container_by_extension(dot + 1) : nullptr;
  return found != nullptr ? *found : kContainers[0];
}

bool container_holds(const Container &container, TrackKind kind, const char *codec) {
  switch (kind) {
    case TrackKind::kVideo: return listed(container.video_codecs, codec);
    case TrackKind::kAudio: return listed(container.audio_codecs, codec);
    case TrackKind::kSubtitle: return listed(container.subtitle_codecs, codec);
  }
  // Reached only for a kind value outside the three cases, which holds nothing.
  return false;
}
