/*
 * Renders each decoded picture into one reused output frame. set_output fixes format, depth and
 * size and drops the old frame. render then prepares that frame, converts the picture to the
 * target layout, and warps and optionally sharpens it with the 8-bit or 16-bit kernels, chosen by
 * depth.
 */
#include "pipeline/frame_render.h"

#include "pipeline/threaded_kernels.h"

void FrameRenderer::set_output(AVPixelFormat format, int width, int height) {
  // Dropping the frame here makes prepare_frame allocate one of the new format and size, as it
  // allocates only when the frame has no buffer.
  release();
  converter_.set_target(format);
  depth_ = format_depth(format);
  width_ = width;
  height_ = height;
}

bool FrameRenderer::prepare_frame() {
  if (!frame_) {
    frame_.reset(av_frame_alloc());
    if (!frame_) return false;
  }
  AVFrame *out = frame_.get();
  if (!out->buf[0]) {
    out->format = converter_.target();
    out->width = width_;
    out->height = height_;
    if (av_frame_get_buffer(out, 0) < 0) return false;
  }
  // If the encoder still holds a reference, this gives the frame a buffer of its own, so the
  // earlier output is not overwritten.
  return av_frame_make_writable(out) >= 0;
}

AVFrame *FrameRenderer::render(const AVFrame *decoded, const WarpParams &params, bool sharpen) {
  if (!prepare_frame()) return nullptr;
  const AVFrame *src = converter_.convert(decoded, width_, height_);
  if (src == nullptr) return nullptr;
  AVFrame *out = frame_.get();
  const DspContext &dsp = dsp_context();
  // The warp writes every sample of the output picture, so the frame needs
  // no clearing first.
  if (depth_ > 8) {
    const ConstYuv420View16 from = as_const(yuv420_view16(src->data, src->linesize, width_, height_));
    const Yuv420View16 to = yuv420_view16(out->data, out->linesize, width_, height_);
    warp_frame16(dsp, from, to, params, depth_);
    if (sharpen) sharpen_frame16(dsp, to.y, depth_);
  } else {
    const ConstYuv420View from = as_const(yuv420_view(src->data, src->linesize, width_, height_));
    const Yuv420View to = yuv420_view(out->data, out->linesize, width_, height_);
    warp_frame(dsp, from, to, params);
    if (sharpen) sharpen_frame(dsp, to.y);
  }
  return out;
}

void FrameRenderer::release() {
  frame_.reset();
  converter_.release();
}
