#include "pipeline/luma_images.h"

#include <cstring>
#include <new>

#include "dsp/dsp_context.h"
#include "media/luma_scaling.h"

namespace {

// The formats a picture is scaled from and to. Only the luma of the scaled
// picture is used: for 8-bit limited-range YUV that is the source's first
// plane scaled on its own, so those pictures are scaled as a single gray
// plane, the same samples without the cost of two chroma planes nobody
// reads. Others (RGB, 10-bit, full range, palette) go through a full scale
// to YUV 4:2:0.
void scale_formats(AVPixelFormat picture, AVPixelFormat *from, AVPixelFormat *to) {
  *from = picture;
  *to = AV_PIX_FMT_YUV420P;
  if (luma_plane_scales_alone(picture)) *from = *to = AV_PIX_FMT_GRAY8;
}

}  // namespace

LumaSetup LumaImages::open(int source_width, int source_height, int width, int height, int scale_flags) {
  width_ = width;
  height_ = height;
  scale_flags_ = scale_flags;
  has_previous_ = false;
  // The scaler for the 8-bit 4:2:0 pictures at the stream's size most
  // decoders give: made now, so that a job that cannot have one fails
  // before it decodes; reduce() keeps it while the pictures match it.
  AVPixelFormat from, to;
  scale_formats(AV_PIX_FMT_YUV420P, &from, &to);
  scaler_.reset(sws_getContext(source_width, source_height, from, width, height, to, scale_flags, nullptr,
                               nullptr, nullptr));
  if (!scaler_) return LumaSetup::NoScaler;
  scaled_.reset(av_frame_alloc());
  if (!scaled_) return LumaSetup::NoMemory;
  scaled_->format = AV_PIX_FMT_YUV420P;
  scaled_->width = width;
  scaled_->height = height;
  if (av_frame_get_buffer(scaled_.get(), 0) < 0) return LumaSetup::NoMemory;
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  try {
    previous_.assign(pixels, 0);
    current_.assign(pixels, 0);
  } catch (const std::bad_alloc &) {
    return LumaSetup::NoMemory;
  }
  return LumaSetup::Ok;
}

bool LumaImages::fit_scaler(const AVFrame *frame) {
  AVPixelFormat from, to;
  scale_formats(static_cast<AVPixelFormat>(frame->format), &from, &to);
  scaler_.reset(sws_getCachedContext(scaler_.release(), frame->width, frame->height, from, width_, height_, to,
                                     scale_flags_, nullptr, nullptr, nullptr));
  return scaler_ != nullptr;
}

bool LumaImages::reduce(const AVFrame *frame) { return reduce(frame, current_.data()); }

bool LumaImages::reduce(const AVFrame *frame, std::uint8_t *image) {
  if (frame->width <= 0 || frame->height <= 0 || !fit_scaler(frame)) return false;
  sws_scale(scaler_.get(), frame->data, frame->linesize, 0, frame->height, scaled_->data, scaled_->linesize);
  for (int y = 0; y < height_; ++y) {
    std::memcpy(image + static_cast<std::size_t>(y) * width_,
                scaled_->data[0] + static_cast<std::ptrdiff_t>(y) * scaled_->linesize[0], width_);
  }
  dsp_context().boxblur3({image, width_, width_, height_});
  return true;
}
