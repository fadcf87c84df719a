// Brings decoded pictures to the layout the warp reads: planar YUV 4:2:0 at
// the video stream's size, 8-bit or of 16-bit samples at the output's depth.
// Decoders may deliver another pixel format (RGB, 4:2:2, semi-planar 10-bit,
// full range) or change the picture size mid-stream.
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

// The planar 4:2:0 format of `depth` bits per sample the render path makes:
// YUV420P for 8, the native-endian 16-bit-word formats for 9 to 16;
// AV_PIX_FMT_NONE for any other depth.
AVPixelFormat yuv420_format_of_depth(int depth);

// Bits per sample of a picture format (its first component); 8 when unknown.
int format_depth(AVPixelFormat format);

// The description of what Yuv420Converter::convert gives for pictures of
// `format` described by `in`, when it makes pictures of `target`. The
// scaler writes limited range from the full-range (JPEG) formats and from
// RGB, RGB with its default BT.601 matrix, and places chroma its own way
// when it changes the subsampling; primaries and transfer pass through.
ColourTags yuv420_output_colour(AVPixelFormat format, const ColourTags &in,
                                AVPixelFormat target = AV_PIX_FMT_YUV420P);

class Yuv420Converter {
 public:
  // The pictures convert makes (YUV420P unless set).
  void set_target(AVPixelFormat target) { target_ = target; }
  AVPixelFormat target() const { return target_; }

  // The picture itself when it already is in the target format at
  // width x height; else a converted copy, owned by the converter and valid
  // until the next call. Null when the conversion cannot be set up (no
  // memory).
  const AVFrame *convert(const AVFrame *frame, int width, int height);

  // Releases the copy and the scaler.
  void release();

 private:
  AVPixelFormat target_ = AV_PIX_FMT_YUV420P;
  FramePtr converted_;
  SwsContextPtr scaler_;
};
