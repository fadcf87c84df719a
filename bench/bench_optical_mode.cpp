// The "optical" mode against the default one on the same clip, side by side
// in one run:
//   - how far each mode's motion measurement is from the clip's true motion
//     per frame pair (RMS shift in pixels, RMS angle in degrees);
//   - the blocking stabilization's time and peak memory, optical against
//     default (median of REPEATS runs each, alternating, each in a child).
//
//   bench_optical_mode CLIP MOTION_CSV [REPEATS]
//
// Make the clip and its true motion first (scripts/bench.sh does):
//   vs_clipgen --out clip.mp4 --size 1920x1080 --frames 300 --preset fast --bitrate 8000000
//              --shake 8 --motion-csv clip.csv
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "clipgen/clipgen.h"
#include "formats/transforms_file.h"
#include "pipeline/optical_measure.h"
#include "quality/estimate_error.h"
#include "support/bench_support.h"
#include "videostabilizer.h"

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CLIP MOTION_CSV [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string clip = argv[1];
  const std::vector<ClipMotion> truth = read_motion_csv(argv[2]);
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  if (truth.empty()) {
    std::fprintf(stderr, "cannot read the motion of %s\n", argv[2]);
    return 1;
  }
  // The analysis both modes start from runs once, first, and is not timed.
  const std::string trf = analyze_for_transforms(clip);
  if (trf.empty()) return 1;
  std::vector<PathPoint> coarse;
  JobError error;
  if (!load_transforms(trf.c_str(), coarse, &error)) {
    std::fprintf(stderr, "cannot load %s\n", trf.c_str());
    return 1;
  }
  MeasuredPath measured;
  if (measure_camera_path(clip.c_str(), static_cast<int>(coarse.size()), JobControl{}, &measured, &error) != MeasureStatus::Measured) {
    std::fprintf(stderr, "measuring failed: %s\n", error.job);
    return 1;
  }
  const EstimateError by_default = estimate_error(coarse, truth), optical = estimate_error(measured.path, truth);
  std::printf("clip %s, %zu frame pairs\n", clip.c_str(), truth.size() - 1);
  std::printf("motion estimate error, RMS per pair   shift px   angle deg\n");
  std::printf("  default (block matching)            %8.4f   %9.5f\n", by_default.shift_px, by_default.angle_deg);
  std::printf("  optical (sub-pixel, robust)         %8.4f   %9.5f   target <= 0.1 px, <= 0.01 deg\n",
              optical.shift_px, optical.angle_deg);
  std::printf("  optical / default                   %8.3f   %9.3f\n", optical.shift_px / by_default.shift_px,
              optical.angle_deg / by_default.angle_deg);
  std::printf("  pairs without trustworthy motion: %d\n", measured.failed_pairs);

  const std::string out = clip + ".bench_optical.mp4";
  const std::string options = "{\"transforms\":\"" + trf + "\"}";
  const std::string optical_options = "{\"mode\":\"optical\",\"transforms\":\"" + trf + "\"}";
  Comparison c = compare_in_children([&] { return stabilize_blocking(clip, out, options); },
                                     [&] { return stabilize_blocking(clip, out, optical_options); }, repeats);
  unlink(out.c_str());
  if (!c.ok) {
    std::fprintf(stderr, "a measurement failed\n");
    return 1;
  }
  std::printf("blocking stabilization, %d frames, median of %d runs\n", c.frames, repeats);
  print_comparison(c, "default mode", "optical mode", 1.25, 100);
  return 0;
}
