/*
 * Maps bit depths to planar 4:2:0 formats and back, predicts a picture's colour tags after
 * conversion, and converts frames through a cached swscale context into a reused output frame.
 * convert hands back the input itself when it already matches; otherwise converted_ and scaler_
 * persist between calls until release frees them.
 */
#include "media/yuv420_converter.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

AVPixelFormat yuv420_format_of_depth(int depth) {
  switch (depth) {
    case 8: return AV_PIX_FMT_YUV420P;
    case 9: return AV_PIX_FMT_YUV420P9;
    case 10: return AV_PIX_FMT_YUV420P10;
    case 12: return AV_PIX_FMT_YUV420P12;
    case 14: return AV_PIX_FMT_YUV420P14;
    case 16: return AV_PIX_FMT_YUV420P16;
    default: return AV_PIX_FMT_NONE;
  }
}

int format_depth(AVPixelFormat format) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
  // With no descriptor, or one with no components, the depth is taken as 8.
  return desc != nullptr && desc->nb_components > 0 ? desc->comp[0].depth : 8;
}

ColourTags yuv420_output_colour(AVPixelFormat format, const ColourTags &in, AVPixelFormat target) {
  ColourTags out = in;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
  // Nothing is converted, so the tags stay as they are.
  if (format == target || desc == nullptr) return out;
  bool rgb = (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
  bool jpeg = format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P ||
              format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
  if (rgb || jpeg) out.range = AVCOL_RANGE_MPEG;
  if (rgb) out.matrix = AVCOL_SPC_SMPTE170M;
  // 4:2:0 has both log2 chroma shifts at 1; 4:2:2 (horizontal 1, vertical 0) therefore loses its
  // chroma location.
  if (rgb || desc->log2_chroma_w != 1 || desc->log2_chroma_h != 1) out.chroma_location = AVCHROMA_LOC_UNSPECIFIED;
  return out;
}

const AVFrame *Yuv420Converter::convert(const AVFrame *frame, int width, int height) {
  if (frame->format == target_ && frame->width == width && frame->height == height) return frame;
  // The output frame is allocated only when none exists or its format differs from the target.
  if (!converted_ || converted_->format != target_) {
    converted_.reset(av_frame_alloc());
    if (!converted_) return nullptr;
    converted_->format = target_;
    converted_->width = width;
    converted_->height = height;
    if (av_frame_get_buffer(converted_.get(), 0) < 0) {
      converted_.reset();
      return nullptr;
    }
  }
  // The cached call keeps the old context when every parameter matches, else frees it and builds a
  // new one, which is why ownership is released into it.
  scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height,
                                     static_cast<AVPixelFormat>(frame->format), width, height, target_,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr));
  if (!scaler_) return nullptr;
  sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, converted_->data,
            converted_->linesize);
  return converted_.get();
}

void Yuv420Converter::release() {
  converted_.reset();
  scaler_.reset();
}
