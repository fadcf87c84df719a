#include "mux/carried_metadata.h"

#include <cstring>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include "base/ascii.h"

namespace {

// The tags that say how the old file was made, or measure it: the new file
// has its own, and copies would be wrong ("rotate" stands for the display
// matrix, which is carried as such).
bool describes_old_file(const char *key) {
  static const char *const kOwn[] = {"major_brand", "minor_version", "compatible_brands", "encoder",
                                     "duration",    "number_of_frames", "number_of_bytes",  "bps",
                                     "rotate"};
  for (const char *own : kOwn)
    if (ascii_iequal(key, own)) return true;
  // Matroska's statistics tags and the list that names them.
  return std::strncmp(key, "_STATISTICS_", 12) == 0 || std::strncmp(key, "BPS-", 4) == 0 ||
         std::strncmp(key, "DURATION-", 9) == 0 || std::strncmp(key, "NUMBER_OF_", 10) == 0;
}

}  // namespace

bool carry_tags(const AVDictionary *from, AVDictionary **to) {
  const AVDictionaryEntry *tag = nullptr;
  while ((tag = av_dict_get(from, "", tag, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    if (describes_old_file(tag->key)) continue;
    if (av_dict_set(to, tag->key, tag->value, 0) < 0) return false;
  }
  return true;
}

bool carry_timecode(const AVFormatContext *input, AVDictionary **to) {
  if (av_dict_get(*to, "timecode", nullptr, 0) != nullptr) return true;
  const AVDictionaryEntry *found = av_dict_get(input->metadata, "timecode", nullptr, 0);
  for (unsigned i = 0; found == nullptr && i < input->nb_streams; ++i)
    if (input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_DATA)
      found = av_dict_get(input->streams[i]->metadata, "timecode", nullptr, 0);
  return found == nullptr || av_dict_set(to, "timecode", found->value, 0) >= 0;
}

bool carry_chapters(const AVFormatContext *input, AVFormatContext *output, std::int64_t start,
                    AVRational start_base) {
  if (input->nb_chapters == 0) return true;
  auto **list = static_cast<AVChapter **>(av_calloc(input->nb_chapters, sizeof(AVChapter *)));
  if (list == nullptr) return false;
  output->chapters = list;
  output->nb_chapters = 0;
  for (unsigned i = 0; i < input->nb_chapters; ++i) {
    const AVChapter *in = input->chapters[i];
    const std::int64_t offset = start == AV_NOPTS_VALUE ? 0 : av_rescale_q(start, start_base, in->time_base);
    if (in->end <= offset) continue;
    auto *out = static_cast<AVChapter *>(av_mallocz(sizeof(AVChapter)));
    if (out == nullptr) return false;
    list[output->nb_chapters++] = out;  // freed with the context from here on
    out->id = in->id;
    out->time_base = in->time_base;
    out->start = in->start > offset ? in->start - offset : 0;
    out->end = in->end - offset;
    if (!carry_tags(in->metadata, &out->metadata)) return false;
  }
  return true;
}
