// warp_rows16, the warp of pictures of 16-bit samples. Held to the byte
// warp: on 8-bit values at depth 8 every version gives exactly the samples of
// the C byte warp, whose own checks pin down the mapping, the weights, the
// picture's edges and the rounding. Then what the depth changes (the fill,
// values up to 65535), each version run both over all rows at once and
// through the row executor (pipeline/threaded_kernels.h); then every vector
// version against the C one bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "guarded_picture.h"
#include "kernel_versions.h"
#include "pipeline/threaded_kernels.h"
#include "warp_cases.h"

namespace {

using Picture16 = GuardedPicture16;

void warp16_whole(const DspContext &dsp, const Picture16 &src, const WarpParams &params, int depth,
                  Picture16 &dst) {
  const WarpJob16 job = warp_setup16(src.view(), dst.view(), params, depth);
  dsp.warp_rows16(job, 0, job.dst_h);
}

// The version's rows both ways; the row executor must give the same samples.
void run(const DspContext &dsp, const Picture16 &src, const WarpParams &params, int depth, Picture16 &dst) {
  warp16_whole(dsp, src, params, depth, dst);
  Picture16 split = dst;
  warp_frame16(dsp, src.view(), split.view(), params, depth);
  ASSERT_EQ(split.first_difference(dst), "") << "through the row executor";
  ASSERT_EQ(split.broken_guard(), "") << "through the row executor";
}

// The samples of a byte picture in 16-bit words, with the same guards around
// the rows.
Picture16 widened(const GuardedPicture &p, int pad_y, int pad_c) {
  Picture16 wide(p.w, p.h, pad_y, pad_c);
  for (int i = 0; i < 3; ++i)
    for (int y = 0; y < p.ph(i); ++y)
      for (int x = 0; x < p.pw(i); ++x) wide.at(i, x, y) = p.at(i, x, y);
  return wide;
}

Picture16 random_picture16(int w, int h, int pad_y, int pad_c, unsigned seed) {
  Picture16 p(w, h, pad_y, pad_c);
  std::mt19937 rng(seed);
  p.randomize(rng);
  return p;
}

const DspContext &c_version() {
  static const DspContext dsp = versions_of("warp_rows16").front().dsp;
  return dsp;
}

class WarpRows16 : public ::testing::TestWithParam<KernelVersion> {
 protected:
  const DspContext &fn() const { return GetParam().dsp; }
};

// Every case of the vector comparison, on 8-bit values: the same samples as
// the byte warp, fill included (chroma 128 at depth 8).
TEST_P(WarpRows16, GivesTheByteWarpsSamplesAtDepthEight) {
  GuardedPicture src8(0, 0);
  unsigned seed = 0;
  for (const WarpCase &c : warp_cases()) {
    if (src8.w != c.sw || seed != c.seed) {
      src8 = GuardedPicture(c.sw, c.sh, c.pad_y, c.pad_c);
      std::mt19937 rng(seed = c.seed);
      src8.randomize(rng);
    }
    const WarpParams params{c.tx, c.ty, c.angle, c.zoom};
    GuardedPicture want8(c.dw, c.dh);
    const WarpJob job8 = warp_setup(as_const(src8.view()), want8.view(), params);
    versions_of("warp_rows").front().dsp.warp_rows(job8, 0, job8.dst_h);
    Picture16 got(c.dw, c.dh, 2, 1);
    run(fn(), widened(src8, c.pad_y, c.pad_c), params, 8, got);
    ASSERT_EQ(got.first_difference(widened(want8, 0, 0)), "")
        << "warp_rows16 " << GetParam().name << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
        << " correction " << c.tx << "," << c.ty << "," << c.angle << " zoom " << c.zoom;
    ASSERT_EQ(got.broken_guard(), "") << "warp_rows16 " << GetParam().name;
  }
}

// What lies outside the source is black with the neutral chroma of the
// picture's depth.
TEST_P(WarpRows16, FillIsBlackWithTheDepthsNeutralChroma) {
  const Picture16 src = random_picture16(66, 34, 2, 2, 6);
  const std::pair<int, int> neutral[] = {{9, 256}, {10, 512}, {12, 2048}, {16, 32768}};
  for (const auto &[depth, chroma] : neutral) {
    Picture16 dst(66, 34, 3, 5);
    run(fn(), src, {1000.0, -5.0, 0.1, 0.9}, depth, dst);  // moved wholly out of the frame
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < dst.ph(p); ++y)
        for (int x = 0; x < dst.pw(p); ++x)
          ASSERT_EQ(dst.at(p, x, y), p == 0 ? 0 : chroma) << "depth " << depth << " plane " << p << " at " << x
                                                          << "," << y;
    EXPECT_EQ(dst.broken_guard(), "");
    // Partly outside: the left edge is fill, the rest the shifted source.
    run(fn(), src, {4.0, 0.0, 0.0, 1.0}, depth, dst);
    EXPECT_EQ(dst.at(0, 3, 10), 0);
    EXPECT_EQ(dst.at(0, 4, 10), src.at(0, 0, 10));
    EXPECT_EQ(dst.at(2, 1, 5), chroma);
    EXPECT_EQ(dst.at(2, 2, 5), src.at(2, 0, 5));
  }
}

// Values up to 65535 are carried whole: the identity reproduces every sample
// of a picture of any 16-bit values, and a half-sample shift averages
// neighbours (rounding half up) at the top of the range too.
TEST_P(WarpRows16, FullRangeValues) {
  for (const auto &[w, h] : {std::pair{2, 2}, std::pair{64, 64}, std::pair{70, 38}}) {
    const Picture16 src = random_picture16(w, h, 5, 3, 11u + static_cast<unsigned>(w));
    Picture16 dst(w, h, 7, 1);
    run(fn(), src, {0.0, 0.0, 0.0, 1.0}, 16, dst);
    EXPECT_EQ(dst.first_difference(src), "") << w << "x" << h;
    EXPECT_EQ(dst.broken_guard(), "");
  }
  struct Case {
    int left, right, expected;
  };
  const Case cases[] = {{65535, 65534, 65535}, {0, 65535, 32768}, {65535, 65535, 65535}, {1000, 1023, 1012}};
  for (const Case &c : cases) {
    Picture16 src(64, 64);
    src.fill(500, 512, 512);
    for (int x = 0; x < 64; x += 2)
      for (int y = 0; y < 64; ++y) {
        src.at(0, x, y) = static_cast<std::uint16_t>(c.left);
        src.at(0, x + 1, y) = static_cast<std::uint16_t>(c.right);
      }
    Picture16 dst(64, 64);
    run(fn(), src, {-0.5, 0.0, 0.0, 1.0}, 16, dst);  // output x samples source x + 0.5
    for (const int x : {0, 10, 36, 50})
      EXPECT_EQ(dst.at(0, x, 20), c.expected) << c.left << " and " << c.right << " at column " << x;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, WarpRows16, ::testing::ValuesIn(versions_of("warp_rows16")), VersionName());

class WarpRows16Vector : public WarpRows16 {};

// Every vector version gives the C version's samples on every case of
// warp_cases(), with random 16-bit values, at two depths (only the fill
// differs between them).
TEST_P(WarpRows16Vector, MatchTheCVersionBitForBit) {
  Picture16 src(0, 0);
  unsigned seed = 0;
  int n = 0;
  for (const WarpCase &c : warp_cases()) {
    if (src.w != c.sw || seed != c.seed) src = random_picture16(c.sw, c.sh, c.pad_y, c.pad_c, seed = c.seed);
    const int depth = ++n % 2 ? 10 : 16;
    const WarpParams params{c.tx, c.ty, c.angle, c.zoom};
    Picture16 want(c.dw, c.dh, c.pad_y + 1, c.pad_c);
    warp16_whole(c_version(), src, params, depth, want);
    Picture16 got(c.dw, c.dh, c.pad_y + 1, c.pad_c);
    run(fn(), src, params, depth, got);
    ASSERT_EQ(got.first_difference(want), "")
        << "warp_rows16 " << GetParam().name << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
        << " correction " << c.tx << "," << c.ty << "," << c.angle << " zoom " << c.zoom;
    ASSERT_EQ(got.broken_guard(), "") << "warp_rows16 " << GetParam().name;
  }
}

TEST_P(WarpRows16Vector, MatchOnRoundingBoundaries) {
  std::mt19937 rng(99);
  Picture16 src(96, 64, 3, 1);
  std::uniform_int_distribution<int> level(0, 65535 / 5);
  for (GuardedPlane16 &p : src.plane) p.fill_with([&] { return 5 * level(rng); });
  for (const RoundingCase &c : rounding_cases()) {
    Picture16 want(96, 64, 3, 1);
    warp16_whole(c_version(), src, {c.tx, c.ty, 0.0, c.zoom}, 16, want);
    Picture16 got(96, 64, 3, 1);
    run(fn(), src, {c.tx, c.ty, 0.0, c.zoom}, 16, got);
    ASSERT_EQ(got.first_difference(want), "")
        << "warp_rows16 " << GetParam().name << " tx " << c.tx << " ty " << c.ty << " zoom " << c.zoom;
  }
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WarpRows16Vector);
INSTANTIATE_TEST_SUITE_P(Versions, WarpRows16Vector, ::testing::ValuesIn(vector_versions_of("warp_rows16")),
                         VersionName());

// The render path hands over pictures as decoders hold them: byte pointers
// and row distances in bytes. yuv420_view16 turns them into 16-bit planes
// whose strides are in samples.
TEST(WarpFrame16, PictureGivenInBytes) {
  const int w = 40, h = 20, linesize[3] = {96, 64, 64};  // bytes, beyond the rows' 80 and 40
  std::vector<std::uint16_t> src_words(static_cast<std::size_t>(h) * 48 + 2 * (h / 2) * 32, 0);
  std::vector<std::uint16_t> dst_words(src_words.size(), 7);
  const auto planes = [&](std::vector<std::uint16_t> &words) {
    auto *bytes = reinterpret_cast<std::uint8_t *>(words.data());
    std::uint8_t *const data[3] = {bytes, bytes + h * linesize[0], bytes + h * linesize[0] + h / 2 * linesize[1]};
    return yuv420_view16(data, linesize, w, h);
  };
  const Yuv420View16 src = planes(src_words), dst = planes(dst_words);
  EXPECT_EQ(src.y.stride, 48);
  EXPECT_EQ(src.u.stride, 32);
  EXPECT_EQ(src.v.width, w / 2);
  EXPECT_EQ(src.v.height, h / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) src.y.data[y * src.y.stride + x] = static_cast<std::uint16_t>(1000 + 40 * y + x);
  warp_frame16(dsp_context(), as_const(src), dst, {1.0, 0.0, 0.0, 1.0}, 10);
  EXPECT_EQ(dst.y.data[5 * dst.y.stride + 9], 1000 + 40 * 5 + 8);
  EXPECT_EQ(dst.y.data[5 * dst.y.stride + 40], 7) << "row padding written";
  EXPECT_EQ(dst.u.data[3 * dst.u.stride + 0], 512);
}

}  // namespace

// One 1920 x 1080 frame of 10-bit samples: the byte benchmark's picture, four
// times brighter with the two low bits filled in.
void bench_warp_rows16(const DspContext &dsp) {
  static const Picture16 src = [] {
    const GuardedPicture &bytes = warp_bench_source();
    Picture16 s(bytes.w, bytes.h);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < s.ph(p); ++y)
        for (int x = 0; x < s.pw(p); ++x)
          s.at(p, x, y) = static_cast<std::uint16_t>(4 * bytes.at(p, x, y) + (x + 3 * y) % 4);
    return s;
  }();
  static Picture16 dst(1920, 1080);
  warp16_whole(dsp, src, kBenchWarp, 10, dst);
}
