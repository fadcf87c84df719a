// What a kernel is handed instead of loose pointers and sizes: one plane (its
// first sample, the distance between rows in samples, its size) and the three
// planes of a YUV 4:2:0 picture. Pictures of 8 bits per sample hold bytes;
// deeper ones (9 to 16 bits) hold one 16-bit word per sample, the value in
// its low bits, as decoders give them.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename Sample>
struct PlaneOf {
  Sample *data;
  std::ptrdiff_t stride;  // in samples
  int width, height;
};

template <typename Sample>
struct Yuv420Of {
  PlaneOf<Sample> y, u, v;
};

using PlaneView = PlaneOf<std::uint8_t>;
using ConstPlaneView = PlaneOf<const std::uint8_t>;
using Yuv420View = Yuv420Of<std::uint8_t>;
using ConstYuv420View = Yuv420Of<const std::uint8_t>;

using PlaneView16 = PlaneOf<std::uint16_t>;
using ConstPlaneView16 = PlaneOf<const std::uint16_t>;
using Yuv420View16 = Yuv420Of<std::uint16_t>;
using ConstYuv420View16 = Yuv420Of<const std::uint16_t>;

// A picture of w x h luma samples; its chroma planes are w / 2 x h / 2.
inline Yuv420View yuv420_view(std::uint8_t *const data[3], const int stride[3], int w, int h) {
  return {{data[0], stride[0], w, h}, {data[1], stride[1], w / 2, h / 2}, {data[2], stride[2], w / 2, h / 2}};
}

// The same for a picture of 16-bit samples handed over as decoders and
// encoders hold it: byte pointers (aligned for 16-bit words) and row
// distances in bytes (even).
inline Yuv420View16 yuv420_view16(std::uint8_t *const data[3], const int linesize[3], int w, int h) {
  const auto plane = [&](int p, int pw, int ph) -> PlaneView16 {
    return {reinterpret_cast<std::uint16_t *>(data[p]), linesize[p] / 2, pw, ph};
  };
  return {plane(0, w, h), plane(1, w / 2, h / 2), plane(2, w / 2, h / 2)};
}

template <typename Sample>
PlaneOf<const Sample> as_const(const PlaneOf<Sample> &p) {
  return {p.data, p.stride, p.width, p.height};
}

template <typename Sample>
Yuv420Of<const Sample> as_const(const Yuv420Of<Sample> &p) {
  return {as_const(p.y), as_const(p.u), as_const(p.v)};
}
