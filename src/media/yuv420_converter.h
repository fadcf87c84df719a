// Brings decoded pictures to the layout the warp reads: 8-bit YUV 4:2:0 at
// the video stream's size. Decoders may deliver another pixel format (RGB,
// 4:2:2, 10-bit, full range) or change the picture size mid-stream.
#pragma once

#include "media/ffmpeg_holders.h"

// How the samples of a picture are to be read: the colour description that
// travels with a video stream.
struct ColourTags {
  AVColorRange range = AVCOL_RANGE_UNSPECIFIED;
  AVColorPrimaries primaries = AVCOL_PRI_UNSPECIFIED;
  AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
  AVColorSpace matrix = AVCOL_SPC_UNSPECIFIED;
  AVChromaLocation chroma_location = AVCHROMA_LOC_UNSPECIFIED;
};

// The description of what Yuv420Converter::convert gives for pictures of
// `format` described by `in`. The scaler writes limited range from the
// full-range (JPEG) formats and from RGB, RGB with its default BT.601
// matrix, and places chroma its own way when it changes the subsampling;
// primaries and transfer pass through.
ColourTags yuv420_output_colour(AVPixelFormat format, const ColourTags &in);

class Yuv420Converter {
 public:
  // The picture itself when it already is YUV420P at width x height; else a
  // converted copy, owned by the converter and valid until the next call.
  // Null when the conversion cannot be set up (no memory).
  const AVFrame *convert(const AVFrame *frame, int width, int height);

  // Releases the copy and the scaler.
  void release();

 private:
  FramePtr converted_;
  SwsContextPtr scaler_;
};
