// The picture work of a stabilization: each decoded picture brought to the
// output's layout (planar 4:2:0 at the output's depth), warped by its
// correction and, when asked, sharpened, into the frame the encoder takes.
// Pictures of 8 bits use the byte kernels; deeper ones (9 to 16 bits) are
// warped and sharpened at their own depth in 16-bit samples.
#pragma once

#include "dsp/warp_job.h"
#include "media/ffmpeg_holders.h"
#include "media/yuv420_converter.h"

class FrameRenderer {
 public:
  // Output pictures of `format` (from yuv420_format_of_depth) at
  // width x height.
  void set_output(AVPixelFormat format, int width, int height);
  AVPixelFormat format() const { return converter_.target(); }

  // The decoded picture in the output's layout, warped by `params` and
  // sharpened when asked: the renderer's frame, reused by the next call (it
  // is made writable again then, as the encoder may still hold a
  // reference). Null when memory ran out.
  AVFrame *render(const AVFrame *decoded, const WarpParams &params, bool sharpen);

  void release();

 private:
  bool prepare_frame();

  int width_ = 0, height_ = 0, depth_ = 8;
  Yuv420Converter converter_;
  FramePtr frame_;
};
