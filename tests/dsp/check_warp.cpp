// warp_rows: the mapping, bilinear weights, edges and fill, checked on every
// version, each run both over all rows at once and through the row executor
// (pipeline/threaded_kernels.h); then every vector version against the C one
// bit for bit.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "guarded_picture.h"
#include "kernel_versions.h"
#include "warp_cases.h"
#include "motion/smoothing.h"
#include "pipeline/threaded_kernels.h"

namespace {

using YuvPicture = GuardedPicture;

// The version's rows over the whole picture on this thread.
void warp_rows_whole(const DspContext &dsp, const YuvPicture &src, double tx, double ty, double angle,
                     double zoom, YuvPicture &dst) {
  const WarpJob job = warp_setup(src.view(), dst.view(), {tx, ty, angle, zoom});
  dsp.warp_rows(job, 0, job.dst_h);
}

// The version's rows both ways; the row executor must give the same bytes.
void run(const DspContext &dsp, const YuvPicture &src, double tx, double ty, double angle, double zoom,
         YuvPicture &dst) {
  warp_rows_whole(dsp, src, tx, ty, angle, zoom, dst);
  YuvPicture split = dst;
  warp_frame(dsp, src.view(), split.view(), {tx, ty, angle, zoom});
  ASSERT_EQ(split.first_difference(dst), "") << "through the row executor";
  ASSERT_EQ(split.broken_guard(), "") << "through the row executor";
}

const DspContext &c_version() {
  static const DspContext dsp = versions_of("warp_rows").front().dsp;
  return dsp;
}

YuvPicture random_picture(int w, int h, int pad_y, int pad_c, unsigned seed) {
  YuvPicture p(w, h, pad_y, pad_c);
  std::mt19937 rng(seed);
  p.randomize(rng);
  return p;
}

class WarpRows : public ::testing::TestWithParam<KernelVersion> {
 protected:
  const DspContext &fn() const { return GetParam().dsp; }
};
// Zero correction at zoom 1 reproduces every sample of all three planes,
// including the last column and row, and leaves the row padding alone.
TEST_P(WarpRows, IdentityReproducesThePicture) {
  for (const auto &[w, h] : {std::pair{2, 2}, std::pair{64, 64}, std::pair{70, 38}}) {
    const YuvPicture src = random_picture(w, h, 5, 3, 11u + static_cast<unsigned>(w));
    YuvPicture dst(w, h, 7, 1);
    run(fn(), src, 0.0, 0.0, 0.0, 1.0, dst);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < src.ph(p); ++y)
        for (int x = 0; x < src.pw(p); ++x)
          ASSERT_EQ(dst.at(p, x, y), src.at(p, x, y))
              << w << "x" << h << " plane " << p << " at " << x << "," << y;
    EXPECT_EQ(dst.broken_guard(), "");
  }
}

TEST_P(WarpRows, HalfPixelShiftBlendsNeighbours) {
  // Output (10, 10) samples source (8.5, 10): half of 100 and half of 201.
  YuvPicture src(64, 64);
  src.fill(0, 128, 128);
  src.at(0, 8, 10) = src.at(0, 8, 11) = 100;
  src.at(0, 9, 10) = src.at(0, 9, 11) = 201;
  YuvPicture dst(64, 64);
  run(fn(), src, 1.5, 0.0, 0.0, 1.0, dst);
  EXPECT_EQ(dst.at(0, 10, 10), 151);
}

TEST_P(WarpRows, BilinearWeights) {
  // Source position (20.25, 30.75): weights 0.1875, 0.0625, 0.5625, 0.1875
  // over 10, 20 (upper row) and 30, 40 (lower row): 27.5 + 0.5 -> 28.
  YuvPicture src(64, 64);
  src.fill(0, 128, 128);
  src.at(0, 20, 30) = 10;
  src.at(0, 21, 30) = 20;
  src.at(0, 20, 31) = 30;
  src.at(0, 21, 31) = 40;
  YuvPicture dst(64, 64);
  run(fn(), src, -0.25, -0.75, 0.0, 1.0, dst);
  EXPECT_EQ(dst.at(0, 20, 30), 28);
}

TEST_P(WarpRows, QuarterTurnIsClockwise) {
  // Output (42, 32) samples source (32, 22): what lies 10 pixels above the
  // centre shows up 10 pixels to the right of it.
  const YuvPicture src = random_picture(64, 64, 0, 0, 3);
  YuvPicture dst(64, 64);
  run(fn(), src, 0.0, 0.0, std::numbers::pi / 2, 1.0, dst);
  EXPECT_EQ(dst.at(0, 42, 32), src.at(0, 32, 22));
  EXPECT_EQ(dst.at(0, 32, 42), src.at(0, 42, 32));  // right of the centre goes down
}

TEST_P(WarpRows, ZoomMagnifiesAboutTheCentre) {
  const YuvPicture src = random_picture(640, 480, 0, 0, 4);
  YuvPicture dst(640, 480);
  run(fn(), src, 0.0, 0.0, 0.0, 0.8, dst);
  EXPECT_EQ(dst.at(0, 0, 0), src.at(0, 64, 48));
  EXPECT_EQ(dst.at(0, 320, 240), src.at(0, 320, 240));
  EXPECT_EQ(dst.at(0, 5, 0), src.at(0, 68, 48));
}

// The inside test covers the picture's whole extent, 0 .. W, with a rounding
// margin: positions past the last sample read it; anything further out is
// fill. (x, shift tx, expected) on a 64 x 64 picture, row 5.
TEST_P(WarpRows, PictureEdges) {
  YuvPicture src = random_picture(64, 64, 3, 2, 5);
  YuvPicture dst(64, 64, 1, 1);
  struct Case {
    double tx;
    int x;
    int expected;  // -1: the source sample at column 0; -2: the last column
    const char *what;
  };
  const Case cases[] = {
      {0.2, 0, 0, "source x -0.2: outside"},
      {0.2, 1, -3, "source x 0.8: inside"},
      {1e-9, 0, -1, "source x -1e-9: rounding, inside, reads column 0"},
      {-0.5, 63, -2, "source x 63.5: between the last sample and the edge"},
      {-1.0, 63, -2, "source x 64: on the far edge"},
      {-1.5, 63, 0, "source x 64.5: outside"},
      {-1.0 - 5e-7, 63, -2, "source x 64 + 5e-7: within the margin"},
      {-1.0 - 1e-5, 63, 0, "source x 64 + 1e-5: beyond the margin"},
  };
  for (const Case &c : cases) {
    run(fn(), src, c.tx, 0.0, 0.0, 1.0, dst);
    int want = c.expected;
    if (want == -1) want = src.at(0, 0, 5);
    if (want == -2) want = src.at(0, 63, 5);
    if (want == -3) {
      // 0.2 * p(0) + 0.8 * p(1) + 0.5, truncated.
      want = static_cast<int>(src.at(0, 0, 5) * 0.2 + src.at(0, 1, 5) * 0.8 + 0.5);
      const int got = dst.at(0, c.x, 5);
      EXPECT_LE(std::abs(got - want), 1) << c.what;
      continue;
    }
    EXPECT_EQ(dst.at(0, c.x, 5), want) << c.what;
  }
}

TEST_P(WarpRows, OutsideIsBlackWithNeutralChroma) {
  const YuvPicture src = random_picture(66, 34, 2, 2, 6);
  YuvPicture dst(66, 34, 3, 5);
  run(fn(), src, 1000.0, -5.0, 0.1, 0.9, dst);  // moved wholly out of the frame
  for (int p = 0; p < 3; ++p)
    for (int y = 0; y < dst.ph(p); ++y)
      for (int x = 0; x < dst.pw(p); ++x)
        ASSERT_EQ(dst.at(p, x, y), p == 0 ? 0 : 128) << "plane " << p << " at " << x << "," << y;
  EXPECT_EQ(dst.broken_guard(), "");
  // A NaN angle maps nowhere: all fill as well.
  run(fn(), src, 0.0, 0.0, std::nan(""), 1.0, dst);
  EXPECT_EQ(dst.at(0, 33, 17), 0);
  EXPECT_EQ(dst.at(1, 16, 8), 128);
}

// The zoom chosen for a correction keeps the sampled corners within 0 .. W and
// 0 .. H: then no output sample, luma or chroma, may show the fill.
TEST_P(WarpRows, CoveringZoomLeavesNoFill) {
  const int w = 640, h = 480;
  YuvPicture src(w, h, 4, 4);
  src.fill(200, 60, 190);
  YuvPicture dst(w, h, 4, 4);
  const Correction corrections[] = {{20.0, -10.0, 0.0},
                                    {0.0, 0.0, 0.01},
                                    {-13.7, 8.2, -0.03},
                                    {5.0, 5.0, 0.05},
                                    {-31.0, 0.0, 0.0}};
  for (const Correction &c : corrections) {
    double crop = 0.0;
    const double zoom = choose_zoom(&c, 1, w, h, 0, &crop);
    ASSERT_GT(zoom, 0.6);
    run(fn(), src, c.tx, c.ty, c.angle, zoom, dst);
    for (int p = 0; p < 3; ++p)
      for (int y = 0; y < dst.ph(p); ++y)
        for (int x = 0; x < dst.pw(p); ++x)
          ASSERT_EQ(dst.at(p, x, y), src.at(p, 0, 0))
              << "correction " << c.tx << "," << c.ty << "," << c.angle << " plane " << p << " at "
              << x << "," << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Versions, WarpRows, ::testing::ValuesIn(versions_of("warp_rows")), VersionName());

class WarpRowsVector : public WarpRows {};

// Every vector version gives the C version's bytes on every case of
// warp_cases().
TEST_P(WarpRowsVector, MatchTheCVersionBitForBit) {
  YuvPicture src(0, 0);
  unsigned seed = 0;
  for (const WarpCase &c : warp_cases()) {
    if (src.w != c.sw || seed != c.seed) src = random_picture(c.sw, c.sh, c.pad_y, c.pad_c, seed = c.seed);
    YuvPicture want(c.dw, c.dh, c.pad_y + 1, c.pad_c);
    warp_rows_whole(c_version(), src, c.tx, c.ty, c.angle, c.zoom, want);
    YuvPicture got(c.dw, c.dh, c.pad_y + 1, c.pad_c);
    run(fn(), src, c.tx, c.ty, c.angle, c.zoom, got);
    ASSERT_EQ(got.first_difference(want), "")
        << "warp_rows " << GetParam().name << " " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
        << " correction " << c.tx << "," << c.ty << "," << c.angle << " zoom " << c.zoom;
    ASSERT_EQ(got.broken_guard(), "") << "warp_rows " << GetParam().name;
  }
}

TEST_P(WarpRowsVector, MatchOnRoundingBoundaries) {
  std::mt19937 rng(99);
  YuvPicture src(96, 64, 3, 1);
  std::uniform_int_distribution<int> level(0, 51);
  for (GuardedPlane &p : src.plane) p.fill_with([&] { return 5 * level(rng); });
  for (const RoundingCase &c : rounding_cases()) {
    YuvPicture want(96, 64, 3, 1);
    warp_rows_whole(c_version(), src, c.tx, c.ty, 0.0, c.zoom, want);
    YuvPicture got(96, 64, 3, 1);
    run(fn(), src, c.tx, c.ty, 0.0, c.zoom, got);
    ASSERT_EQ(got.first_difference(want), "")
        << "warp_rows " << GetParam().name << " tx " << c.tx << " ty " << c.ty << " zoom " << c.zoom;
  }
}

// Planes that end at their last sample, each its own allocation: the guarded
// pictures hold guard rows and samples there, which a read leaves as they
// are, so only here does the address sanitizer see a version load past a
// plane's last row or sample (it sees loads, not gathers). The identity puts
// the window on the last row pair; the shifts, turn and zooms bring windows
// and gathers to the planes' edges.
TEST_P(WarpRowsVector, ReadNothingPastThePlanes) {
  const int w = 64, h = 48;
  const YuvPicture src = random_picture(w, h, 0, 0, 21);
  std::vector<std::uint8_t> tight[3];
  ConstPlaneView planes[3];
  for (int p = 0; p < 3; ++p) {
    const int pw = src.pw(p), ph = src.ph(p);
    tight[p].resize(static_cast<std::size_t>(pw) * static_cast<std::size_t>(ph));  // no spare capacity
    for (int y = 0; y < ph; ++y)
      for (int x = 0; x < pw; ++x) tight[p][static_cast<std::size_t>(y * pw + x)] = src.at(p, x, y);
    planes[p] = {tight[p].data(), pw, pw, ph};
  }
  const ConstYuv420View view{planes[0], planes[1], planes[2]};
  for (const WarpParams &c : {WarpParams{0.0, 0.0, 0.0, 1.0}, WarpParams{0.25, -0.5, 0.0, 1.0},
                              WarpParams{-3.3, 2.2, 0.05, 0.9}, WarpParams{6.0, 4.0, -0.01, 1.1}}) {
    YuvPicture want(w, h), got(w, h);
    c_version().warp_rows(warp_setup(view, want.view(), c), 0, h);
    fn().warp_rows(warp_setup(view, got.view(), c), 0, h);
    ASSERT_EQ(got.first_difference(want), "")
        << "correction " << c.tx << "," << c.ty << "," << c.angle << " zoom " << c.zoom;
  }
}

// Several jobs warping at once share one helper thread: whoever finds it busy
// works alone. Every frame must still come out right.
TEST(WarpFrame, ConcurrentCallersShareTheHelper) {
  const YuvPicture src = random_picture(384, 216, 2, 2, 8);
  YuvPicture want(384, 216);
  warp_rows_whole(c_version(), src, 3.3, -2.1, 0.03, 0.93, want);
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      YuvPicture got(384, 216);
      for (int frame = 0; frame < 15; ++frame) {
        warp_frame(dsp_context(), src.view(), got.view(), {3.3, -2.1, 0.03, 0.93});
        if (!got.first_difference(want).empty()) mismatches.fetch_add(1);
      }
    });
  for (std::thread &t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(WarpRowsVector);
INSTANTIATE_TEST_SUITE_P(Versions, WarpRowsVector, ::testing::ValuesIn(vector_versions_of("warp_rows")),
                         VersionName());

}  // namespace

// One 1920 x 1080 frame.
void bench_warp_rows(const DspContext &dsp) {
  static YuvPicture dst(1920, 1080);
  const WarpParams &p = kBenchWarp;
  warp_rows_whole(dsp, warp_bench_source(), p.tx, p.ty, p.angle, p.zoom, dst);
}
