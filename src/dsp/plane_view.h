// What a kernel is handed instead of loose pointers and sizes: one 8-bit
// plane (its first sample, the byte distance between rows, its size) and the
// three planes of a YUV 4:2:0 picture.
#pragma once

#include <cstddef>
#include <cstdint>

struct PlaneView {
  std::uint8_t *data;
  std::ptrdiff_t stride;
  int width, height;
};

struct ConstPlaneView {
  const std::uint8_t *data;
  std::ptrdiff_t stride;
  int width, height;
};

struct Yuv420View {
  PlaneView y, u, v;
};

struct ConstYuv420View {
  ConstPlaneView y, u, v;
};

// A picture of w x h luma samples; its chroma planes are w / 2 x h / 2.
inline Yuv420View yuv420_view(std::uint8_t *const data[3], const int stride[3], int w, int h) {
  return {{data[0], stride[0], w, h}, {data[1], stride[1], w / 2, h / 2}, {data[2], stride[2], w / 2, h / 2}};
}

inline ConstPlaneView as_const(const PlaneView &p) { return {p.data, p.stride, p.width, p.height}; }

inline ConstYuv420View as_const(const Yuv420View &p) { return {as_const(p.y), as_const(p.u), as_const(p.v)}; }
