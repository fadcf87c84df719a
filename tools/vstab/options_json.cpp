/*
 * Renders one stabilization's options, the strength for this input and the plan and compare paths
 * as a single JSON object for the library. Every piece goes through one cursor into a buffer sized
 * from the four paths. Strength, codec, bit_depth, one of crf or bitrate, audio and audio_codec
 * always appear; the other members appear only when set or switched. The finished text then passes
 * once through escape_invalid_utf8.
 */
#include "vstab/options_json.h"

#include <vector>

#include "base/byte_escapes.h"
#include "base/json_writer.h"

std::string stabilize_options_json(const StabilizeOptions &options, int strength, const std::string &plan,
                                   const std::string &compare) {
  // Room for the four paths escaped at six bytes a byte (\u00XX) and the rest.
  std::vector<char> buffer(
      6 * (options.transforms.size() + options.settings.size() + plan.size() + compare.size()) + 256);
  char *cursor = buffer.data();
  // One byte is held back for the closing NUL written after the last member.
  char *end = buffer.data() + buffer.size() - 1;
  put_text(&cursor, end, "{");
  if (strength < 0) {
    put_text(&cursor, end, "\"strength\":\"auto\"");
  } else {
    put_text(&cursor, end, "\"strength\":%d", strength);
  }
  if (!options.mode.empty()) put_kv_s(&cursor, end, "mode", options.mode.c_str(), 1);
  if (!options.format.empty()) put_kv_s(&cursor, end, "format", options.format.c_str(), 1);
  if (options.crop_max) put_kv_s(&cursor, end, "crop", "max", 1);
  // A negative max_crop means none was given, so the member is left out; 0.1 comes out as 0.1
  // under %.6g.
  if (options.max_crop >= 0.0) put_text(&cursor, end, ",\"max_crop\":%.6g", options.max_crop);
  if (options.lock_horizon) put_kv_s(&cursor, end, "horizon", "lock", 1);
  put_kv_s(&cursor, end, "codec", options.codec.c_str(), 1);
  // Any other bit depth is written unquoted, as a number such as 10.
  if (options.bit_depth == "source")
    put_kv_s(&cursor, end, "bit_depth", "source", 1);
  else
    put_text(&cursor, end, ",\"bit_depth\":%s", options.bit_depth.c_str());
  // crf wins over bitrate: crf 23 with bit_rate 5000000 gives only "crf":23, and with neither set
  // the bitrate is "source".
  if (options.crf >= 0)
    put_text(&cursor, end, ",\"crf\":%d", options.crf);
  else if (options.bit_rate > 0)
    put_text(&cursor, end, ",\"bitrate\":%lld", options.bit_rate);
  else
    put_kv_s(&cursor, end, "bitrate", "source", 1);
  if (!options.preset.empty()) put_kv_s(&cursor, end, "preset", options.preset.c_str(), 1);
  // sharpen, keep_audio and metadata appear only when false; subtitles and faststart appear only
  // when true.
  if (!options.sharpen) put_text(&cursor, end, ",\"sharpen\":false");
  if (!options.keep_audio) put_text(&cursor, end, ",\"keep_audio\":false");
  put_kv_s(&cursor, end, "audio", options.audio.c_str(), 1);
  put_kv_s(&cursor, end, "audio_codec", options.audio_codec.c_str(), 1);
  if (options.subtitles) put_text(&cursor, end, ",\"subtitles\":true");
  if (!options.metadata) put_text(&cursor, end, ",\"metadata\":false");
  if (options.faststart) put_text(&cursor, end, ",\"faststart\":true");
  if (!options.transforms.empty()) put_kv_s(&cursor, end, "transforms", options.transforms.c_str(), 1);
  if (!options.settings.empty()) put_kv_s(&cursor, end, "settings", options.settings.c_str(), 1);
  if (!plan.empty()) put_kv_s(&cursor, end, "plan", plan.c_str(), 1);
  if (!compare.empty()) put_kv_s(&cursor, end, "compare", compare.c_str(), 1);
  // An output that is there when the job ends was not there when this run
  // looked: it is someone else's, unless --overwrite.
  if (!options.overwrite) put_text(&cursor, end, ",\"overwrite\":false");
  put_text(&cursor, end, "}");
  *cursor = '\0';
  // Path bytes that are not UTF-8 travel as the escapes the library reads.
  return escape_invalid_utf8(std::string_view(buffer.data(), static_cast<std::size_t>(cursor - buffer.data())));
}
