/*
 * Builds test media by copying packets without re-encoding. compose_media opens each input named
 * in a ComposeSpec and copies the chosen stream's parameters, side data and tags onto a new output
 * stream. It adds an optional subtitle stream and chapters, writes the header, then merges packets
 * from every Source in time order, with the cues placed among them by start time. Each Source
 * keeps its own demuxer and one look-ahead packet, which the merge loop compares and refills.
 * media_info, read_cues and mp4_boxes read a written file back, through FFmpeg's demuxers or a raw
 * walk of the top-level MP4 boxes, so tests can check what survived.
 */
#include "support/media_compose.h"

#include <cmath>
#include <cstring>
#include <memory>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/mathematics.h>
#include <libavutil/pixdesc.h>
}

#include "media/ffmpeg_holders.h"
#include "support/test_support.h"

namespace {

// Frees an output context, closing its AVIO handle first when one was opened, so failure paths
// before avio_open and the normal path release through the same unique_ptr.
struct OutputCloser {
  void operator()(AVFormatContext *c) const {
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};

// Stores the reason in *error when the caller asked for one and returns false, so each failure
// site is a single return.
bool fail(std::string *error, const std::string &why) {
  if (error != nullptr) *error = why;
  return false;
}

// av_dict_set with flags 0 replaces an existing key, so a later pair with the same key wins.
void set_tags(AVDictionary **dict, const Tags &tags) {
  for (const auto &[key, value] : tags) av_dict_set(dict, key.c_str(), value.c_str(), 0);
}

// An empty key with AV_DICT_IGNORE_SUFFIX matches every entry, so handing back the previous entry
// walks the whole dictionary in stored order.
Tags tags_of(const AVDictionary *dict) {
  Tags tags;
  const AVDictionaryEntry *e = nullptr;
  while ((e = av_dict_get(dict, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) tags.emplace_back(e->key, e->value);
  return tags;
}

// Keys compare without regard to case; the first match wins, and an absent key yields an empty
// string.
std::string find_tag(const Tags &tags, const std::string &key) {
  for (const auto &[k, v] : tags)
    if (strcasecmp(k.c_str(), key.c_str()) == 0) return v;
  return {};
}

// One input whose packets are copied: the stream chosen, where it goes.
struct Source {
  // Each recipe stream opens its file anew, so two streams from one file are read through two
  // independent demuxers.
  InputContextPtr input;
  int index = 0;
  AVStream *out = nullptr;
  PacketPtr next;  // the next packet of the stream, or null at its end
  // Seconds of the look-ahead packet, used to order sources; decode time is preferred, so
  // reordered presentation times do not unsort the merge. For example, dts 3000 in a 1/90000 base
  // gives 0.0333. A packet with neither time counts as 0, and next must be non-null.
  double next_time() const {
    const AVStream *s = input->streams[index];
    std::int64_t t = next->dts != AV_NOPTS_VALUE ? next->dts : next->pts;
    return t == AV_NOPTS_VALUE ? 0.0 : t * av_q2d(s->time_base);
  }
  // Reads forward until it reaches a packet of the chosen stream, dropping the others; at end of
  // input or on a read error, next becomes null, which marks this source as exhausted for the
  // merge loop.
  void read_next() {
    next.reset(av_packet_alloc());
    while (av_read_frame(input.get(), next.get()) >= 0) {
      if (next->stream_index == index) return;
      av_packet_unref(next.get());
    }
    next.reset();
  }
};

}  // namespace

// Both lookups go through find_tag, so the case of the key is ignored.
std::string StreamInfo::tag(const std::string &key) const { return find_tag(tags, key); }
std::string MediaInfo::tag(const std::string &key) const { return find_tag(tags, key); }

bool compose_media(const ComposeSpec &recipe, std::string *error) {
  AVFormatContext *raw = nullptr;
  // No format name is passed, so the muxer is picked from the output path's extension.
  if (avformat_alloc_output_context2(&raw, nullptr, nullptr, recipe.out_path.c_str()) < 0)
    return fail(error, "no muxer for " + recipe.out_path);
  std::unique_ptr<AVFormatContext, OutputCloser> out(raw);
  // One Source per recipe stream, in recipe order, so output stream i comes from
  // recipe.streams[i]; the subtitle stream, if any, is created after them.
  std::vector<Source> sources(recipe.streams.size());
  for (std::size_t i = 0; i < recipe.streams.size(); ++i) {
    const ComposedStream &s = recipe.streams[i];
    AVFormatContext *in = nullptr;
    if (avformat_open_input(&in, s.file.c_str(), nullptr, nullptr) < 0) return fail(error, "cannot open " + s.file);
    sources[i].input.reset(in);
    // An index past the file's streams is reported with the same message as a probe failure.
    if (avformat_find_stream_info(in, nullptr) < 0 || s.index >= static_cast<int>(in->nb_streams))
      return fail(error, "no such stream in " + s.file);
    sources[i].index = s.index;
    const AVStream *from = in->streams[s.index];
    AVStream *to = avformat_new_stream(out.get(), nullptr);
    if (to == nullptr || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0) return fail(error, "oom");
    // Zero lets the output muxer pick its own codec tag; a tag copied from another container may
    // be refused when the header is written.
    to->codecpar->codec_tag = 0;
    // Only a starting value: avformat_write_header may settle on another output time base, which
    // is why packets are rescaled in the merge loop.
    to->time_base = from->time_base;
    to->avg_frame_rate = from->avg_frame_rate;  // a MOV's timecode track is written at this rate
    // Stream side data is copied byte for byte; an entry whose allocation fails is skipped without
    // error.
    for (int k = 0; k < from->nb_side_data; ++k) {
      std::uint8_t *side = av_stream_new_side_data(to, from->side_data[k].type, from->side_data[k].size);
      if (side != nullptr) std::memcpy(side, from->side_data[k].data, from->side_data[k].size);
    }
    set_tags(&to->metadata, s.tags);
    if (s.rotation != 0.0) {
      std::uint8_t *m = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t));
      if (m == nullptr) return fail(error, "oom");
      av_display_rotation_set(reinterpret_cast<std::int32_t *>(m), s.rotation);
    }
    sources[i].out = to;
    // Primes the look-ahead packet so the merge loop can compare sources from its first pass.
    sources[i].read_next();
  }
  AVStream *subtitles = nullptr;
  // Picks the cue codec here and the length prefix in the merge loop; only the muxer names "mp4"
  // and "mov" count.
  const bool quicktime = std::strcmp(out->oformat->name, "mp4") == 0 || std::strcmp(out->oformat->name, "mov") == 0;
  if (!recipe.cues.empty()) {
    subtitles = avformat_new_stream(out.get(), nullptr);
    if (subtitles == nullptr) return fail(error, "oom");
    subtitles->codecpar->codec_type = AVMEDIA_TYPE_SUBTITLE;
    subtitles->codecpar->codec_id = quicktime ? AV_CODEC_ID_MOV_TEXT : AV_CODEC_ID_SUBRIP;
    // A millisecond base, matching the conversion of the cue times below.
    subtitles->time_base = AVRational{1, 1000};
    set_tags(&subtitles->metadata, recipe.cue_tags);
  }
  set_tags(&out->metadata, recipe.tags);
  // Chapter i gets id i + 1 and its times in milliseconds, so a start of 1.5 s becomes 1500;
  // nb_chapters grows in step with the array, so the closer frees exactly what was built.
  for (std::size_t i = 0; i < recipe.chapters.size(); ++i) {
    // The chapters are handed over as the demuxers make them.
    out->chapters = static_cast<AVChapter **>(av_realloc_array(out->chapters, i + 1, sizeof(AVChapter *)));
    AVChapter *c = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
    out->chapters[i] = c;
    out->nb_chapters = static_cast<unsigned>(i + 1);
    c->id = static_cast<std::int64_t>(i + 1);
    c->time_base = AVRational{1, 1000};
    c->start = std::llround(recipe.chapters[i].start * 1000);
    c->end = std::llround(recipe.chapters[i].end * 1000);
    av_dict_set(&c->metadata, "title", recipe.chapters[i].title.c_str(), 0);
  }
  // The file is created only after all streams and chapters are set up; movflags reaches the muxer
  // only as an option of the header write.
  if (avio_open(&out->pb, recipe.out_path.c_str(), AVIO_FLAG_WRITE) < 0) return fail(error, "cannot create file");
  AVDictionary *options = nullptr;
  if (!recipe.movflags.empty()) av_dict_set(&options, "movflags", recipe.movflags.c_str(), 0);
  int r = avformat_write_header(out.get(), &options);
  // Options the muxer did not consume remain in the dictionary and are freed here unreported.
  av_dict_free(&options);
  if (r < 0) return fail(error, "header refused");

  // Packets in time order across the sources, the cues among them.
  std::size_t cue = 0;
  // Each pass writes one cue or one packet. A cue goes first when its start is at or before the
  // earliest pending packet, so a tie goes to the cue; once every source is exhausted, the
  // remaining cues are written before the loop stops.
  for (;;) {
    Source *first = nullptr;
    for (Source &s : sources)
      if (s.next && (first == nullptr || s.next_time() < first->next_time())) first = &s;
    if (subtitles != nullptr && cue < recipe.cues.size() && (first == nullptr || recipe.cues[cue].start <= first->next_time())) {
      const Cue &c = recipe.cues[cue++];
      std::string text = c.text;
      if (quicktime) {  // mov_text: a 16-bit big-endian length first
        // For example, 300 bytes of text give the prefix bytes 1 and 44.
        text = std::string(1, static_cast<char>(c.text.size() >> 8)) + static_cast<char>(c.text.size() & 255) + c.text;
      }
      PacketPtr pkt(av_packet_alloc());
      if (av_new_packet(pkt.get(), static_cast<int>(text.size())) < 0) return fail(error, "oom");
      std::memcpy(pkt->data, text.data(), text.size());
      pkt->stream_index = subtitles->index;
      // Seconds become milliseconds, then the time base the muxer settled on; with a 1/1000 base,
      // a cue from 2.5 s to 4 s gets pts 2500 and duration 1500.
      pkt->pts = pkt->dts = av_rescale_q(std::llround(c.start * 1000), AVRational{1, 1000}, subtitles->time_base);
      pkt->duration = av_rescale_q(std::llround((c.end - c.start) * 1000), AVRational{1, 1000}, subtitles->time_base);
      pkt->flags |= AV_PKT_FLAG_KEY;
      if (av_interleaved_write_frame(out.get(), pkt.get()) < 0) return fail(error, "cue refused");
      // Goes back to the top so that further cues due before the same packet are written first.
      continue;
    }
    if (first == nullptr) break;
    // av_interleaved_write_frame takes the packet's data and leaves it blank, and read_next then
    // allocates a fresh packet for this source.
    AVPacket *pkt = first->next.get();
    av_packet_rescale_ts(pkt, first->input->streams[first->index]->time_base, first->out->time_base);
    pkt->stream_index = first->out->index;
    // A byte position from the input file means nothing in the output.
    pkt->pos = -1;
    if (av_interleaved_write_frame(out.get(), pkt) < 0) return fail(error, "packet refused");
    first->read_next();
  }
  if (av_write_trailer(out.get()) < 0) return fail(error, "trailer failed");
  return true;
}

// Any failure before decoding returns an empty list; a packet that fails to decode is skipped.
std::vector<Cue> read_cues(const std::string &path) {
  std::vector<Cue> cues;
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return cues;
  InputContextPtr in(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return cues;
  const int index = av_find_best_stream(raw, AVMEDIA_TYPE_SUBTITLE, -1, -1, nullptr, 0);
  if (index < 0) return cues;
  const AVStream *stream = raw->streams[index];
  const AVCodec *codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) return cues;
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  // The decoder needs the stream's packet time base to place its output times.
  decoder->pkt_timebase = stream->time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return cues;
  PacketPtr pkt(av_packet_alloc());
  while (av_read_frame(raw, pkt.get()) >= 0) {
    AVSubtitle sub{};
    int got = 0;
    if (pkt->stream_index == index && avcodec_decode_subtitle2(decoder.get(), &sub, &got, pkt.get()) >= 0 && got) {
      for (unsigned r = 0; r < sub.num_rects; ++r) {
        // "ReadOrder,Layer,Style,Name,MarginL,MarginR,MarginV,Effect,Text"
        std::string line = sub.rects[r]->ass != nullptr ? sub.rects[r]->ass : "";
        std::size_t at = 0;
        // Skips the first eight commas of the ASS event, leaving the Text field with its own
        // commas intact: "0,0,Default,,0,0,0,,Hi, there" gives "Hi, there". A line with fewer
        // commas is kept whole.
        for (int commas = 0; commas < 8 && at != std::string::npos; ++commas) {
          at = line.find(',', at);
          if (at != std::string::npos) ++at;
        }
        // Times come from the packet, so every rect of one packet shares them; when the packet has
        // no duration, the decoder's end_display_time (in ms) is used instead.
        const double start = pkt->pts * av_q2d(stream->time_base);
        const double length = pkt->duration > 0 ? pkt->duration * av_q2d(stream->time_base)
                                                : sub.end_display_time / 1000.0;
        cues.push_back({start, start + length, at == std::string::npos ? line : line.substr(at)});
      }
      avsubtitle_free(&sub);
    }
    av_packet_unref(pkt.get());
  }
  return cues;
}

// opened stays false and everything else empty when the file cannot be opened or probed.
MediaInfo media_info(const std::string &path) {
  MediaInfo info;
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return info;
  InputContextPtr in(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return info;
  info.opened = true;
  info.format = raw->iformat->name;
  info.tags = tags_of(raw->metadata);
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    const AVStream *s = raw->streams[i];
    StreamInfo si;
    const char *type = av_get_media_type_string(s->codecpar->codec_type);
    si.type = type != nullptr ? type : "unknown";
    si.codec = avcodec_get_name(s->codecpar->codec_id);
    si.channels = s->codecpar->ch_layout.nb_channels;
    char layout[64] = {};
    // The layout is described only when there are channels; a failed description leaves it empty.
    if (si.channels > 0 && av_channel_layout_describe(&s->codecpar->ch_layout, layout, sizeof layout) > 0)
      si.layout = layout;
    si.bit_rate = s->codecpar->bit_rate;
    si.tags = tags_of(s->metadata);
    const std::uint8_t *matrix = av_stream_get_side_data(s, AV_PKT_DATA_DISPLAYMATRIX, nullptr);
    // has_display_matrix tells a missing matrix from one of zero degrees, since rotation is 0 in
    // both cases.
    si.has_display_matrix = matrix != nullptr;
    if (matrix != nullptr) si.rotation = av_display_rotation_get(reinterpret_cast<const std::int32_t *>(matrix));
    const char *range = av_color_range_name(s->codecpar->color_range);
    si.range = range != nullptr ? range : "";
    info.streams.push_back(si);
  }
  for (unsigned i = 0; i < raw->nb_chapters; ++i) {
    const AVChapter *c = raw->chapters[i];
    const AVDictionaryEntry *title = av_dict_get(c->metadata, "title", nullptr, 0);
    // Each chapter's times are scaled by its own time base into seconds.
    info.chapters.push_back(
        {c->start * av_q2d(c->time_base), c->end * av_q2d(c->time_base), title != nullptr ? title->value : ""});
  }
  return info;
}

// Walks the top-level boxes from the file's start by their 32-bit big-endian sizes; size bytes 00
// 00 00 18 move 24 bytes on. Each name is recorded before its size is checked, so the last name
// may be that of the box that ended the walk.
std::vector<std::string> mp4_boxes(const std::string &path) {
  const std::string bytes = read_file(path);
  std::vector<std::string> boxes;
  std::size_t at = 0;
  while (at + 8 <= bytes.size()) {
    auto byte = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(bytes[at + i])}; };
    std::uint64_t size = (byte(0) << 24) | (byte(1) << 16) | (byte(2) << 8) | byte(3);
    boxes.push_back(bytes.substr(at + 4, 4));
    if (size == 1 && at + 16 <= bytes.size()) {  // a 64-bit size follows the name
      size = 0;
      for (int i = 8; i < 16; ++i) size = (size << 8) | byte(i);
    }
    // Stops on size 0 (a box running to the end of the file), on 1 without room for the 64-bit
    // size, or on any size smaller than the box header, which would otherwise never advance.
    if (size < 8) break;
    at += size;
  }
  return boxes;
}

// An absent name yields boxes.size(), so it sorts after every box that is present.
std::size_t box_position(const std::vector<std::string> &boxes, const std::string &name) {
  for (std::size_t i = 0; i < boxes.size(); ++i)
    if (boxes[i] == name) return i;
  return boxes.size();
}
