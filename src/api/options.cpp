// Reading the options JSON of a stabilization. All use of the JSON parser
// stays in this file, behind read_stabilize_options.
#include "api/options.h"

#include <simdjson.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "base/ascii.h"
#include "base/byte_escapes.h"
#include "base/containers.h"

namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// The value of the first member of `object` whose key is exactly `key`
// (case-sensitive, same length). Members are walked in document order
// because a lookup by key need not return the first of duplicate keys.
bool first_member(simdjson::dom::object object, std::string_view key, element *value) {
  for (simdjson::dom::key_value_pair member : object) {
    if (member.key == key) {
      *value = member.value;
      return true;
    }
  }
  return false;
}

bool is_number(const element &v) {
  element_type t = v.type();
  return t == element_type::INT64 || t == element_type::UINT64 || t == element_type::DOUBLE;
}

// A number taken as a double, whatever its subtype.
double number_value(const element &v) {
  switch (v.type()) {
    case element_type::INT64: return static_cast<double>(v.get_int64().value_unsafe());
    case element_type::UINT64: return static_cast<double>(v.get_uint64().value_unsafe());
    default: return v.get_double().value_unsafe();
  }
}

// The string's bytes up to its first NUL (the values are used as C strings),
// the escapes of path bytes that are not UTF-8 turned back into those bytes;
// false when the value is not a string.
bool string_value(const element &v, std::string *out) {
  if (v.type() != element_type::STRING) return false;
  *out = bytes_from_parsed(v.get_string().value_unsafe());
  out->resize(std::strlen(out->c_str()));
  return true;
}

// The text of a value that names a choice (no path): the string's bytes up
// to its first NUL; null when the value is not a string.
const char *choice_value(const element &v) {
  if (v.type() != element_type::STRING) return nullptr;
  return v.get_c_str().value_unsafe();
}

// strength: round half up, then limit to 0..10. The limits are applied in
// double precision so that huge values never pass through an int.
int strength_value(const element &v) {
  if (!is_number(v)) return 0;
  double t = std::trunc(number_value(v) + 0.5);
  if (!(t > 0.0)) return 0;
  if (t >= 10.0) return 10;
  return static_cast<int>(t);
}

// sharpen, keep_audio: true/false, or a number that is not 0 once cut toward
// zero (so |x| >= 1); anything else is off.
int switch_value(const element &v) {
  element_type t = v.type();
  if (t == element_type::BOOL) return v.get_bool().value_unsafe() ? 1 : 0;
  if (t == element_type::INT64) return v.get_int64().value_unsafe() != 0 ? 1 : 0;
  if (t == element_type::UINT64) return v.get_uint64().value_unsafe() != 0 ? 1 : 0;
  if (t == element_type::DOUBLE) return std::trunc(v.get_double().value_unsafe()) != 0.0 ? 1 : 0;
  return 0;
}

// A path is taken whole or not at all: a cut one would name another file.
bool copy_path(char (&dst)[kPathSize], const std::string &src) {
  if (src.size() >= sizeof dst) return false;
  std::snprintf(dst, sizeof dst, "%s", src.c_str());
  return true;
}

// A path member: a non-empty string is copied; false when it does not fit.
bool read_path(simdjson::dom::object root, std::string_view key, char (&dst)[kPathSize]) {
  element v;
  std::string s;
  if (!first_member(root, key, &v) || !string_value(v, &s) || s.empty()) return true;
  return copy_path(dst, s);
}

// False when a path does not fit.
bool read_members(simdjson::dom::object root, StabilizeOptions *out) {
  element v;
  std::string s;
  if (first_member(root, "mode", &v) && string_value(v, &s) && !s.empty())
    out->mode = ascii_iequal(s.c_str(), mode_name(StabilizeMode::Optical)) ? StabilizeMode::Optical : StabilizeMode::Smooth;
  if (first_member(root, "strength", &v)) {
    // "auto" leaves the number to the measured shake; any other value is
    // read leniently, as a number.
    out->auto_strength = string_value(v, &s) && s == "auto" ? 1 : 0;
    out->strength = strength_value(v);
  }
  if (first_member(root, "crop", &v)) out->crop_max = string_value(v, &s) && ascii_iequal(s.c_str(), "max") ? 1 : 0;
  if (first_member(root, "sharpen", &v)) out->sharpen = switch_value(v);
  if (first_member(root, "keep_audio", &v)) out->keep_audio = switch_value(v);
  const bool transforms_fit = read_path(root, "transforms", out->transforms);
  const bool settings_fit = read_path(root, "settings", out->settings);
  const bool plan_fits = read_path(root, "plan", out->plan);
  const bool compare_fits = read_path(root, "compare", out->compare);
  return transforms_fit && settings_fit && plan_fits && compare_fits;
}

// true or false, nothing else.
bool strict_bool(const element &v, bool *out) {
  if (v.type() != element_type::BOOL) return false;
  *out = v.get_bool().value_unsafe();
  return true;
}

// One of two names, ignoring case: false for `no`, true for `yes`.
bool strict_choice(const element &v, const char *no, const char *yes, bool *out) {
  std::string s;
  if (!string_value(v, &s) || !(ascii_iequal(s.c_str(), no) || ascii_iequal(s.c_str(), yes))) return false;
  *out = ascii_iequal(s.c_str(), yes);
  return true;
}

// A number that is a whole number within lo .. hi, into *out.
bool whole_number(const element &v, int lo, int hi, int *out) {
  if (!is_number(v)) return false;
  double d = number_value(v);
  if (!(d >= lo && d <= hi) || d != std::trunc(d)) return false;
  *out = static_cast<int>(d);
  return true;
}

// The output encoding's keys; null, or the key that is refused.
const char *read_encoding_members(simdjson::dom::object root, OutputEncoding *out) {
  element v;
  if (first_member(root, "codec", &v)) {
    const char *s = choice_value(v);
    if (s != nullptr && ascii_iequal(s, "h264")) out->codec = CodecChoice::kH264;
    else if (s != nullptr && ascii_iequal(s, "hevc")) out->codec = CodecChoice::kHevc;
    else if (s != nullptr && ascii_iequal(s, "auto")) out->codec = CodecChoice::kByDepth;
    else return "codec";
  }
  if (first_member(root, "bit_depth", &v)) {
    const char *s = choice_value(v);
    int depth = 0;
    if (s != nullptr && ascii_iequal(s, "source")) out->bit_depth = kSourceDepth;
    else if (whole_number(v, 8, 10, &depth) && depth != 9) out->bit_depth = depth;
    else return "bit_depth";
  }
  if (first_member(root, "crf", &v) && !whole_number(v, 0, 51, &out->crf)) return "crf";
  if (first_member(root, "bitrate", &v)) {
    const char *s = choice_value(v);
    if (s != nullptr && ascii_iequal(s, "source")) {
      out->bit_rate = kSourceBitRate;
    } else {
      // Up to 1 Tb/s: anything above is a mistake, and stays far from the
      // integer's limit.
      double d = is_number(v) ? number_value(v) : 0.0;
      if (!(d >= 1.0 && d <= 1e12)) return "bitrate";
      out->bit_rate = static_cast<std::int64_t>(std::llround(d));
    }
    if (out->crf >= 0) return "bitrate";  // one rate control or the other
  }
  if (first_member(root, "preset", &v)) {
    const char *s = choice_value(v);
    out->preset = nullptr;
    for (const char *name : kPresets)
      if (s != nullptr && ascii_iequal(s, name)) out->preset = name;
    if (out->preset == nullptr) return "preset";
  }
  return nullptr;
}

// The keys added to the original seven: a value outside a key's range is
// refused, so a mistyped choice is not silently replaced by a default. Null,
// or the key that is refused.
const char *read_strict_members(simdjson::dom::object root, StabilizeOptions *out) {
  element v;
  std::string s;
  if (first_member(root, "format", &v)) {
    out->container = string_value(v, &s) ? container_by_extension(s.c_str()) : nullptr;
    if (out->container == nullptr) return "format";
  }
  if (first_member(root, "max_crop", &v)) {
    if (!is_number(v)) return "max_crop";
    const double percent = number_value(v);
    if (!(percent >= 0.0 && percent <= 40.0)) return "max_crop";
    out->max_crop = percent;
  }
  if (first_member(root, "horizon", &v)) {
    if (!string_value(v, &s) || (s != "lock" && s != "free")) return "horizon";
    out->lock_horizon = s == "lock" ? 1 : 0;
  }
  if (first_member(root, "audio", &v) && !strict_choice(v, "first", "all", &out->all_audio)) return "audio";
  if (first_member(root, "audio_codec", &v) && !strict_choice(v, "aac", "copy", &out->copy_audio))
    return "audio_codec";
  if (first_member(root, "subtitles", &v) && !strict_bool(v, &out->subtitles)) return "subtitles";
  if (first_member(root, "metadata", &v) && !strict_bool(v, &out->metadata)) return "metadata";
  if (first_member(root, "faststart", &v) && !strict_bool(v, &out->faststart)) return "faststart";
  if (first_member(root, "overwrite", &v)) {
    if (v.type() != element_type::BOOL) return "overwrite";
    out->overwrite = v.get_bool().value_unsafe() ? 1 : 0;
  }
  return read_encoding_members(root, &out->encoding);
}

}  // namespace

const char *mode_name(StabilizeMode mode) { return mode == StabilizeMode::Optical ? "optical" : "smooth"; }

StabilizeOptions default_stabilize_options() {
  StabilizeOptions o{};
  o.mode = StabilizeMode::Smooth;
  o.strength = 5;
  o.crop_max = 0;
  o.max_crop = -1.0;
  o.lock_horizon = 0;
  o.sharpen = 1;
  o.keep_audio = 1;
  o.container = nullptr;
  o.all_audio = false;
  o.copy_audio = false;
  o.subtitles = false;
  o.metadata = true;
  o.faststart = false;
  o.overwrite = 1;
  o.encoding = kLibraryEncoding;
  return o;
}

OptionsStatus read_stabilize_options(const char *json, StabilizeOptions *out, const char **bad_key) {
  *out = default_stabilize_options();
  if (json == nullptr || json[0] == '\0') return OptionsStatus::Ok;

  // The parser reads past the end of its input, so it gets a padded copy, in
  // which the escapes of path bytes that are not UTF-8 take a form it reads.
  const std::string readable = byte_escapes_for_parser(json);
  simdjson::padded_string text(readable);
  if (text.data() == nullptr) return OptionsStatus::NotJson;  // no memory for the copy

  // The parser and the document it holds are released when this returns.
  simdjson::dom::parser parser;
  element root;
  if (parser.parse(text).get(root) != simdjson::SUCCESS) return OptionsStatus::NotJson;

  simdjson::dom::object object;
  if (root.get(object) != simdjson::SUCCESS) return OptionsStatus::Ok;
  if (!read_members(object, out)) {
    *out = default_stabilize_options();
    return OptionsStatus::PathTooLong;
  }
  if (const char *key = read_strict_members(object, out)) {
    *out = default_stabilize_options();
    if (bad_key != nullptr) *bad_key = key;
    return OptionsStatus::BadOption;
  }
  return OptionsStatus::Ok;
}
