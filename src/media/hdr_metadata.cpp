/*
 * Gathers an HDR video's mastering display and content light level into HdrMetadata, from stream
 * side data and from decoded frames. It writes them out either as x264 or x265 option strings or
 * as side data on an output stream. take_display and take_light are the only way either input
 * fills the struct. Each keeps the first usable value: a display only when both primaries and
 * luminance are known, a light level only when MaxCLL or MaxFALL is non-zero. stream_hdr_metadata
 * comes first, and add_frame_hdr_metadata then fills in only what is still missing.
 */
#include "media/hdr_metadata.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

void take_display(const AVMasteringDisplayMetadata &display, HdrMetadata *hdr) {
  if (hdr->has_display || !display.has_primaries || !display.has_luminance) return;
  hdr->display = display;
  hdr->has_display = true;
}

void take_light(const AVContentLightMetadata &light, HdrMetadata *hdr) {
  if (hdr->has_light || (light.MaxCLL == 0 && light.MaxFALL == 0)) return;
  hdr->light = light;
  hdr->has_light = true;
}

// A rational in whole units of 1/den, rounded to nearest.
long long in_units(AVRational value, int den) {
  // A zero denominator gives 0 instead of a division. For example, a chromaticity of 3127/10000 in
  // units of 1/50000 is av_rescale(3127, 50000, 10000) = 15635.
  return value.den == 0 ? 0 : av_rescale(value.num, den, value.den);
}

// "G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)", the form both encoders take.
std::string display_text(const AVMasteringDisplayMetadata &d) {
  // 1/50000 is the 0.00002 chromaticity unit and 1/10000 is the 0.0001 luminance unit; a luminance
  // of 1000/1 becomes 10000000.
  constexpr int kChroma = 50000, kLuma = 10000;
  char text[192];
  // FFmpeg keeps the primaries in the order red, green, blue.
  std::snprintf(text, sizeof text, "G(%lld,%lld)B(%lld,%lld)R(%lld,%lld)WP(%lld,%lld)L(%lld,%lld)",
                in_units(d.display_primaries[1][0], kChroma), in_units(d.display_primaries[1][1], kChroma),
                in_units(d.display_primaries[2][0], kChroma), in_units(d.display_primaries[2][1], kChroma),
                in_units(d.display_primaries[0][0], kChroma), in_units(d.display_primaries[0][1], kChroma),
                in_units(d.white_point[0], kChroma), in_units(d.white_point[1], kChroma),
                in_units(d.max_luminance, kLuma), in_units(d.min_luminance, kLuma));
  return text;
}

// The display part comes first, and ':' is added only when both parts are present. With only a
// light level of MaxCLL 1000 and MaxFALL 400, the x265 result is max-cll=1000,400. With neither
// part, the result is an empty string.
std::string params(const HdrMetadata &hdr, const char *display_key, const char *light_key) {
  std::string out;
  if (hdr.has_display) out = std::string(display_key) + "=" + display_text(hdr.display);
  if (hdr.has_light) {
    if (!out.empty()) out += ":";
    out += std::string(light_key) + "=" + std::to_string(hdr.light.MaxCLL) + "," + std::to_string(hdr.light.MaxFALL);
  }
  return out;
}

}  // namespace

HdrMetadata stream_hdr_metadata(const AVStream *stream) {
  HdrMetadata hdr;
  // Stream side data is read in place as FFmpeg's struct; its size is not asked for.
  if (const std::uint8_t *d = av_stream_get_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, nullptr))
    take_display(*reinterpret_cast<const AVMasteringDisplayMetadata *>(d), &hdr);
  if (const std::uint8_t *d = av_stream_get_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, nullptr))
    take_light(*reinterpret_cast<const AVContentLightMetadata *>(d), &hdr);
  return hdr;
}

void add_frame_hdr_metadata(const AVFrame *frame, HdrMetadata *hdr) {
  // Frame side data keeps its payload in d->data. Since the take functions keep the first value,
  // calling this on every frame changes nothing once both parts are set.
  if (const AVFrameSideData *d = av_frame_get_side_data(frame, AV_FRAME_DATA_MASTERING_DISPLAY_METADATA))
    take_display(*reinterpret_cast<const AVMasteringDisplayMetadata *>(d->data), hdr);
  if (const AVFrameSideData *d = av_frame_get_side_data(frame, AV_FRAME_DATA_CONTENT_LIGHT_LEVEL))
    take_light(*reinterpret_cast<const AVContentLightMetadata *>(d->data), hdr);
}

std::string x265_hdr_params(const HdrMetadata &hdr) { return params(hdr, "master-display", "max-cll"); }
std::string x264_hdr_params(const HdrMetadata &hdr) { return params(hdr, "mastering-display", "cll"); }

// Each part that is present is copied into new side data of its struct's size. If the light level
// fails, the display side data stays attached. When neither part is present, the function returns
// true and leaves the stream unchanged.
bool add_stream_hdr_metadata(const HdrMetadata &hdr, AVStream *stream) {
  if (hdr.has_display) {
    void *d = av_stream_new_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof hdr.display);
    if (d == nullptr) return false;
    std::memcpy(d, &hdr.display, sizeof hdr.display);
  }
  if (hdr.has_light) {
    void *d = av_stream_new_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof hdr.light);
    if (d == nullptr) return false;
    std::memcpy(d, &hdr.light, sizeof hdr.light);
  }
  return true;
}
