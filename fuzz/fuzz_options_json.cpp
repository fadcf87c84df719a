// Fuzzes the reader of a stabilization's options text: any bytes must give
// either a refusal with the defaults left in place, or options within their
// ranges whose paths are terminated C strings that fit their fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "api/options.h"
#include "base/containers.h"
#include "base/output_encoding.h"

namespace {

bool same_encoding(const OutputEncoding &a, const OutputEncoding &b) {
  const bool same_preset = a.preset == b.preset || (a.preset != nullptr && b.preset != nullptr &&
                                                    std::strcmp(a.preset, b.preset) == 0);
  return a.codec == b.codec && a.bit_depth == b.bit_depth && a.crf == b.crf && a.bit_rate == b.bit_rate &&
         same_preset;
}

bool same_options(const StabilizeOptions &a, const StabilizeOptions &b) {
  return a.mode == b.mode && a.strength == b.strength && a.crop_max == b.crop_max && a.max_crop == b.max_crop &&
         a.lock_horizon == b.lock_horizon && a.sharpen == b.sharpen && a.keep_audio == b.keep_audio &&
         std::strcmp(a.transforms, b.transforms) == 0 && std::strcmp(a.settings, b.settings) == 0 &&
         a.container == b.container && a.all_audio == b.all_audio && a.copy_audio == b.copy_audio &&
         a.subtitles == b.subtitles && a.metadata == b.metadata && a.faststart == b.faststart &&
         same_encoding(a.encoding, b.encoding) && a.overwrite == b.overwrite && a.auto_strength == b.auto_strength &&
         std::strcmp(a.plan, b.plan) == 0 &&
         std::strcmp(a.compare, b.compare) == 0;
}

bool terminated(const char *field, std::size_t size) { return std::memchr(field, '\0', size) != nullptr; }

void check_read(const StabilizeOptions &o) {
  if (!terminated(o.transforms, sizeof o.transforms) || !terminated(o.settings, sizeof o.settings) ||
      !terminated(o.plan, sizeof o.plan) || !terminated(o.compare, sizeof o.compare))
    std::abort();
  if (o.mode != StabilizeMode::Smooth && o.mode != StabilizeMode::Optical) std::abort();
  if (o.strength < 0 || o.strength > 10) std::abort();
  for (int flag : {o.crop_max, o.lock_horizon, o.sharpen, o.keep_audio, o.auto_strength})
    if (flag != 0 && flag != 1) std::abort();
  // Not given (-1), or a share of the width the crop may take.
  if (!(o.max_crop == -1.0 || (o.max_crop >= 0.0 && o.max_crop <= 40.0))) std::abort();
  if (o.container != nullptr && container_by_extension(o.container->extension) != o.container) std::abort();
  if (o.overwrite != 0 && o.overwrite != 1) std::abort();
  const OutputEncoding &e = o.encoding;
  if (e.codec != CodecChoice::kH264 && e.codec != CodecChoice::kHevc && e.codec != CodecChoice::kByDepth) std::abort();
  if (e.bit_depth != 8 && e.bit_depth != 10 && e.bit_depth != kSourceDepth) std::abort();
  if (e.crf < -1 || e.crf > 51) std::abort();
  if (e.bit_rate < 0 && e.bit_rate != kSourceBitRate) std::abort();
  if (e.crf >= 0 && e.bit_rate != 0) std::abort();  // one rate control, never both
  if (e.preset != nullptr) {
    bool known = false;
    for (const char *preset : kPresets) known = known || e.preset == preset;
    if (!known) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  // The reader takes a C string: the bytes up to the first NUL are the text.
  std::string text(reinterpret_cast<const char *>(data), size);
  StabilizeOptions options;
  // Garbage first, so a field the reader forgot to set shows.
  std::memset(&options, 0x7f, sizeof options);
  const char *bad_key = nullptr;
  OptionsStatus status = read_stabilize_options(text.c_str(), &options, &bad_key);
  if (status == OptionsStatus::Ok) {
    check_read(options);
  } else if (status == OptionsStatus::BadOption) {
    // Refused naming its key; what it holds is the defaults.
    if (bad_key == nullptr || *bad_key == '\0') std::abort();
    if (!same_options(options, default_stabilize_options())) std::abort();
  } else if (status == OptionsStatus::NotJson || status == OptionsStatus::PathTooLong) {
    // Refused: the caller reports it, and what it holds is the defaults.
    if (!same_options(options, default_stabilize_options())) std::abort();
  } else {
    std::abort();
  }
  return 0;
}
