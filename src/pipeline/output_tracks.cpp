/*
 * Chooses, for each of the input's audio and subtitle streams, whether the output copies it,
 * encodes it again, converts it or leaves it out, and later says what was left out.
 * add_output_tracks walks the streams twice, audio first and then subtitles, and hands each one to
 * add_audio or add_subtitles. Each request is recorded in an AskedTrack whose track pointer does
 * not own the track; `out` owns it. left_out_notes runs once the output is open and reads those
 * pointers to find tracks that got no stream.
 */
#include "pipeline/output_tracks.h"

#include <memory>

#include "mux/audio.h"
#include "mux/copied_track.h"
#include "mux/subtitle_track.h"

namespace {

const char *codec_name(const AVStream *stream) { return avcodec_get_name(stream->codecpar->codec_id); }

bool decodable(const AVStream *stream) { return avcodec_find_decoder(stream->codecpar->codec_id) != nullptr; }

// Adds `track` to the output and records it as what `asked` got.
void add(Output &out, AskedTrack &asked, std::unique_ptr<OutputTrack> track) {
  // The raw pointer is taken before the move, because the moved-from unique_ptr is null
  // afterwards.
  asked.track = track.get();
  out.add_track(std::move(track));
}

// An audio stream copied when asked and the container holds its codec, else
// encoded again: as AAC stereo, or, when it was to be copied, as AAC in its
// own layout (up to 7.1). The input's chosen track in the library's default
// keeps its encoded stream even when its codec cannot be decoded (the
// stream then stays empty); any other track that can be neither copied nor
// decoded is left out.
void add_audio(Output &out, AskedTrack &asked, const AVStream *stream, const AVStream *video, bool chosen,
               const Container &container, const TrackOptions &options) {
  // Copying is tried first, and only for a codec the container holds, as asked.codec names it.
  if (options.copy_audio && container_holds(container, TrackKind::kAudio, asked.codec)) {
    add(out, asked, std::make_unique<CopiedTrack>(stream, video));
  } else if (decodable(stream) || (chosen && !options.copy_audio && !options.all_audio)) {
    // Passing copy_audio lets a track that was meant to be copied keep its own layout when it is
    // encoded.
    add(out, asked, std::make_unique<EncodedAudioTrack>(stream, video, options.copy_audio));
  } else {
    // When copying was asked, the reason it failed is the container; otherwise the reason is the
    // missing decoder.
    asked.left_out = options.copy_audio ? LeftOut::DoesNotFit : LeftOut::NoDecoder;
  }
}

void add_subtitles(Output &out, AskedTrack &asked, const AVStream *stream, const AVStream *video,
                   const Container &container) {
  if (container_holds(container, TrackKind::kSubtitle, asked.codec)) {
    add(out, asked, std::make_unique<CopiedTrack>(stream, video));
  } else if (AVCodecID target = subtitle_conversion(container, stream->codecpar->codec_id);
             target != AV_CODEC_ID_NONE) {
    add(out, asked, std::make_unique<ConvertedSubtitleTrack>(stream, video, target));
  } else {
    asked.left_out = LeftOut::DoesNotFit;
  }
}

const char *kind_name(TrackKind kind) {
  switch (kind) {
    case TrackKind::kVideo: return "video";
    case TrackKind::kAudio: return "audio";
    case TrackKind::kSubtitle: return "subtitle";
  }
  // Only an out-of-range enum value reaches this line; the empty name keeps every path returning a
  // string.
  return "";
}

void append_reason(std::string &text, LeftOut why, const Container &container) {
  switch (why) {
    case LeftOut::No: break;
    case LeftOut::DoesNotFit: text += std::string(" does not fit .") + container.extension; break;
    case LeftOut::NoDecoder: text += " cannot be decoded"; break;
    case LeftOut::NotSetUp: text += std::string(" could not be written to .") + container.extension; break;
  }
}

}  // namespace

std::vector<AskedTrack> add_output_tracks(Output &out, const AVFormatContext *input, int video_index,
                                          int first_audio, const Container &container,
                                          const TrackOptions &options) {
  std::vector<AskedTrack> asked;
  const AVStream *video = video_index >= 0 ? input->streams[video_index] : nullptr;
  // Every audio stream is counted, including skipped ones, so a note's number is the stream's
  // position among the audio streams. With three audio streams and the third chosen, the note says
  // "track 3".
  int audio_number = 0, subtitle_number = 0;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream *stream = input->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) continue;
    ++audio_number;
    const bool chosen = static_cast<int>(i) == first_audio;
    // When first_audio is below 0, not even all_audio keeps any audio.
    if (!options.keep_audio || first_audio < 0 || !(chosen || options.all_audio)) continue;
    AskedTrack &a = asked.emplace_back(AskedTrack{TrackKind::kAudio, audio_number, codec_name(stream)});
    add_audio(out, a, stream, video, chosen, container, options);
  }
  for (unsigned i = 0; i < input->nb_streams && options.subtitles; ++i) {
    const AVStream *stream = input->streams[i];
    if (stream->codecpar->codec_type != AVMEDIA_TYPE_SUBTITLE) continue;
    AskedTrack &s = asked.emplace_back(AskedTrack{TrackKind::kSubtitle, ++subtitle_number, codec_name(stream)});
    add_subtitles(out, s, stream, video, container);
  }
  return asked;
}

std::string left_out_notes(const std::vector<AskedTrack> &asked, const Container &container) {
  std::string notes;
  for (TrackKind kind : {TrackKind::kAudio, TrackKind::kSubtitle}) {
    int total = 0, kept = 0;
    std::string which;
    for (const AskedTrack &a : asked) {
      if (a.kind != kind) continue;
      ++total;
      LeftOut why = a.left_out;
      // The track is dereferenced only when left_out is No, which means add ran and the pointer is
      // set.
      if (why == LeftOut::No && !a.track->has_stream()) why = LeftOut::NotSetUp;
      if (why == LeftOut::No) {
        ++kept;
        continue;
      }
      // The first left-out track is introduced with ": " and each later one with ", ".
      which += which.empty() ? ": " : ", ";
      which += "track " + std::to_string(a.number) + " (" + a.codec + ")";
      append_reason(which, why, container);
    }
    // This also skips a kind that was never asked for, because 0 of 0 counts as all kept.
    if (kept == total) continue;
    if (!notes.empty()) notes += "; ";
    // Two kept of three gives "kept 2 of 3 audio tracks: track 3 (truehd) does not fit .mp4".
    notes += "kept " + std::to_string(kept) + " of " + std::to_string(total) + " " + kind_name(kind) +
             (total == 1 ? " track" : " tracks") + which;
  }
  return notes;
}
