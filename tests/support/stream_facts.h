// What a written video file says of its first video stream: codec, picture
// format, colour, HDR side data, the first frame's, and the bitstream's
// headers as FFmpeg's trace_headers filter prints them.
#pragma once

#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixfmt.h>
}

struct StreamFacts {
  bool opened = false;
  std::string codec;
  std::string pix_fmt;        // of the first decoded frame
  std::uint32_t codec_tag = 0;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  bool has_display = false, has_light = false;  // stream side data
  AVMasteringDisplayMetadata display{};
  AVContentLightMetadata light{};
  bool frame_has_display = false, frame_has_light = false;  // the first frame's side data (SEI)
  bool has_rotation = false;
  double rotation = 0.0;
  std::int64_t size_bytes = 0;
};
StreamFacts read_stream_facts(const std::string &path);

// The log of the trace_headers bitstream filter over the first `packets`
// packets of the first video stream.
std::string trace_headers(const std::string &path, int packets);
