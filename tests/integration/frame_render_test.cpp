// The render path's pictures: an 8-bit output keeps the bytes of the byte
// kernels for every input format (deeper inputs are brought down first, as
// they always were); a deeper output is warped at its own depth.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "pipeline/frame_render.h"
#include "pipeline/threaded_kernels.h"

namespace {

constexpr int kW = 96, kH = 64;
constexpr WarpParams kWarp{1.25, -0.75, 0.03, 0.9};

// A picture of `format` whose every sample differs from its neighbours, over
// the format's whole range.
FramePtr test_picture(AVPixelFormat format) {
  FramePtr frame(av_frame_alloc());
  frame->format = format;
  frame->width = kW;
  frame->height = kH;
  if (av_frame_get_buffer(frame.get(), 0) < 0) return nullptr;
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
  for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
    int rows = plane == 0 || (desc->flags & AV_PIX_FMT_FLAG_RGB) ? kH : -((-kH) >> desc->log2_chroma_h);
    for (int y = 0; y < rows; ++y) {
      std::uint8_t *row = frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane];
      for (int x = 0; x < frame->linesize[plane]; ++x)
        row[x] = static_cast<std::uint8_t>((x * 37 + y * 11 + plane * 5) ^ (x * y));
    }
  }
  // Deep samples stay within their depth.
  if (desc->comp[0].depth > 8 && desc->comp[0].depth < 16) {
    for (int plane = 0; plane < 4 && frame->data[plane] != nullptr; ++plane) {
      int rows = plane == 0 ? kH : -((-kH) >> desc->log2_chroma_h);
      for (int y = 0; y < rows; ++y) {
        auto *row = reinterpret_cast<std::uint16_t *>(frame->data[plane] +
                                                      static_cast<std::ptrdiff_t>(y) * frame->linesize[plane]);
        const auto mask = static_cast<std::uint16_t>((1 << desc->comp[0].depth) - 1);
        for (int x = 0; x < frame->linesize[plane] / 2; ++x) row[x] &= mask;
      }
    }
  }
  return frame;
}

// The frame the render path made before it knew deeper outputs: swscale
// (bilinear) to 8-bit 4:2:0 unless the picture is that already, then the
// byte warp and sharpening.
std::vector<std::uint8_t> byte_path(const AVFrame *in) {
  FramePtr planar(av_frame_alloc());
  const AVFrame *src = in;
  if (in->format != AV_PIX_FMT_YUV420P) {
    planar->format = AV_PIX_FMT_YUV420P;
    planar->width = kW;
    planar->height = kH;
    EXPECT_GE(av_frame_get_buffer(planar.get(), 0), 0);
    SwsContextPtr sws(sws_getContext(kW, kH, static_cast<AVPixelFormat>(in->format), kW, kH, AV_PIX_FMT_YUV420P,
                                     SWS_BILINEAR, nullptr, nullptr, nullptr));
    sws_scale(sws.get(), in->data, in->linesize, 0, kH, planar->data, planar->linesize);
    src = planar.get();
  }
  std::vector<std::uint8_t> out(kW * kH * 3 / 2);
  std::uint8_t *data[3] = {out.data(), out.data() + kW * kH, out.data() + kW * kH * 5 / 4};
  const int linesize[3] = {kW, kW / 2, kW / 2};
  const Yuv420View to = yuv420_view(data, linesize, kW, kH);
  warp_frame(dsp_context(), as_const(yuv420_view(src->data, src->linesize, kW, kH)), to, kWarp);
  sharpen_frame(dsp_context(), to.y);
  return out;
}

std::vector<std::uint8_t> packed(const AVFrame *f, int bytes_per_sample) {
  std::vector<std::uint8_t> out;
  for (int plane = 0; plane < 3; ++plane) {
    int w = (plane == 0 ? kW : kW / 2) * bytes_per_sample, h = plane == 0 ? kH : kH / 2;
    for (int y = 0; y < h; ++y) {
      const std::uint8_t *row = f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane];
      out.insert(out.end(), row, row + w);
    }
  }
  return out;
}

TEST(FrameRender, EightBitOutputKeepsTheByteKernelsBytesForEveryInput) {
  for (AVPixelFormat format : {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUV420P10, AV_PIX_FMT_YUV422P10, AV_PIX_FMT_P010,
                               AV_PIX_FMT_YUV444P, AV_PIX_FMT_NV12, AV_PIX_FMT_RGB24, AV_PIX_FMT_YUV420P12}) {
    SCOPED_TRACE(av_get_pix_fmt_name(format));
    FramePtr in = test_picture(format);
    ASSERT_TRUE(in);
    FrameRenderer renderer;
    renderer.set_output(AV_PIX_FMT_YUV420P, kW, kH);
    const AVFrame *out = renderer.render(in.get(), kWarp, true);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(packed(out, 1), byte_path(in.get()));
  }
}

// A ten-bit output of a ten-bit picture is the 16-bit kernels' work on the
// picture itself (no trip through 8 bits); inputs of other layouts are
// brought to ten-bit 4:2:0 first.
TEST(FrameRender, TenBitOutputWarpsAtTenBits) {
  FramePtr in = test_picture(AV_PIX_FMT_YUV420P10);
  ASSERT_TRUE(in);
  FrameRenderer renderer;
  renderer.set_output(AV_PIX_FMT_YUV420P10, kW, kH);
  const AVFrame *out = renderer.render(in.get(), kWarp, true);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P10);

  std::vector<std::uint16_t> expected(kW * kH * 3 / 2);
  std::uint8_t *data[3] = {reinterpret_cast<std::uint8_t *>(expected.data()),
                           reinterpret_cast<std::uint8_t *>(expected.data() + kW * kH),
                           reinterpret_cast<std::uint8_t *>(expected.data() + kW * kH * 5 / 4)};
  const int linesize[3] = {kW * 2, kW, kW};
  const Yuv420View16 to = yuv420_view16(data, linesize, kW, kH);
  warp_frame16(dsp_context(), as_const(yuv420_view16(in->data, in->linesize, kW, kH)), to, kWarp, 10);
  sharpen_frame16(dsp_context(), to.y, 10);
  std::vector<std::uint8_t> bytes(reinterpret_cast<std::uint8_t *>(expected.data()),
                                  reinterpret_cast<std::uint8_t *>(expected.data() + expected.size()));
  EXPECT_EQ(packed(out, 2), bytes);
  int above_8_bits = 0;
  for (std::uint16_t v : expected) above_8_bits += v > 255 ? 1 : 0;
  EXPECT_GT(above_8_bits, kW * kH / 2) << "the samples keep their ten-bit range";

  FramePtr semi = test_picture(AV_PIX_FMT_P010);
  ASSERT_TRUE(semi);
  const AVFrame *converted = renderer.render(semi.get(), kWarp, false);
  ASSERT_NE(converted, nullptr);
  EXPECT_EQ(converted->format, AV_PIX_FMT_YUV420P10);
}

}  // namespace
