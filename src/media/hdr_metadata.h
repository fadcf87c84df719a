// The description of an HDR video's mastering display and content light
// level, carried from the input to the output: players map the picture's
// brightness to their own display by it.
#pragma once

#include <string>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mastering_display_metadata.h>
}

struct HdrMetadata {
  bool has_display = false;  // the display's primaries, white point and luminance range, all known
  AVMasteringDisplayMetadata display{};
  bool has_light = false;    // content light level: MaxCLL and MaxFALL
  AVContentLightMetadata light{};
  bool empty() const { return !has_display && !has_light; }
};

// What the stream's side data holds (MP4 and MOV mdcv and clli boxes,
// Matroska's mastering metadata).
HdrMetadata stream_hdr_metadata(const AVStream *stream);

// Fills in from a decoded frame's side data (the bitstream's SEI) what *hdr
// lacks.
void add_frame_hdr_metadata(const AVFrame *frame, HdrMetadata *hdr);

// The same as the encoders' own options spell it: for x265
// "master-display=G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min):max-cll=CLL,FALL",
// for x264 "mastering-display=...:cll=CLL,FALL"; chromaticities in units of
// 0.00002, luminances of 0.0001, green first. "" when there is nothing.
std::string x265_hdr_params(const HdrMetadata &hdr);
std::string x264_hdr_params(const HdrMetadata &hdr);

// Puts both on the output stream as side data; false when memory ran out.
bool add_stream_hdr_metadata(const HdrMetadata &hdr, AVStream *stream);
