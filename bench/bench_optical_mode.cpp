// The "optical" mode against the default one on the same clip, side by side
// in one run:
//   - the blocking stabilization's time and peak memory, optical against
//     default (median of REPEATS runs each, alternating, each in a child,
//     each started SETTLE_SECONDS after the one before ended: the optical
//     mode begins encoding a few seconds later than the default mode, and
//     on a virtual machine memory freed that long ago costs more to touch
//     again; 0 runs them back to back);
//   - how far each mode's motion measurement is from the clip's true motion
//     per frame pair (RMS shift in pixels, RMS angle in degrees);
//   - the optical plan alone (its crop search, from the measured path) with
//     its independent parts shared by the row executor's two threads
//     against all on one, alternating in this process, and whether the two
//     plans are the same.
// The stabilizations run first: a child forked after this process used the
// row executor would have no helper thread.
//
//   bench_optical_mode CLIP MOTION_CSV [REPEATS [SETTLE_SECONDS]]
//
// Make the clip and its true motion first (scripts/bench.sh does):
//   vs_clipgen --out clip.mp4 --size 1920x1080 --frames 300 --preset fast --bitrate 8000000
//              --shake 8 --motion-csv clip.csv
#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "clipgen/clipgen.h"
#include "formats/transforms_file.h"
#include "media/frame_source.h"
#include "media/rates.h"
#include "motion/camera_plan.h"
#include "pipeline/optical_measure.h"
#include "pipeline/optical_plan.h"
#include "pipeline/row_executor.h"
#include "quality/estimate_error.h"
#include "support/bench_support.h"
#include "videostabilizer.h"

namespace {

struct VideoFacts {
  int width = 0, height = 0;
  double fps = 30.0;
};

bool video_facts(const std::string &path, VideoFacts *facts) {
  FrameSource source;
  JobError error;
  if (!source.open(path.c_str(), JobControl{}, &error)) return false;
  const AVStream *video = source.video_stream();
  facts->width = video->codecpar->width;
  facts->height = video->codecpar->height;
  facts->fps = stabilize_fps(video);
  return true;
}

bool same_plan(const CameraPlan &a, const CameraPlan &b) {
  if (a.zoom != b.zoom || a.crop_percent != b.crop_percent || a.corrections.size() != b.corrections.size() ||
      a.smooth_log_zoom != b.smooth_log_zoom)
    return false;
  for (std::size_t k = 0; k < a.corrections.size(); ++k) {
    const PathPoint &p = a.smooth[k], &q = b.smooth[k];
    const Correction &c = a.corrections[k], &d = b.corrections[k];
    if (p.x != q.x || p.y != q.y || p.angle != q.angle || c.tx != d.tx || c.ty != d.ty || c.angle != d.angle ||
        c.scale != d.scale)
      return false;
  }
  return true;
}

// The optical mode's plan of the measured path, as the stabilization makes
// it, timed with its parts on one thread and shared, alternately.
bool compare_plan_threads(const std::string &clip, const MeasuredPath &measured,
                          const std::vector<PathPoint> &coarse, int repeats) {
  VideoFacts facts;
  if (!video_facts(clip, &facts)) {
    std::fprintf(stderr, "cannot read the video of %s\n", clip.c_str());
    return false;
  }
  OpticalPlanRequest optical;
  optical.coarse = &coarse;
  optical.width = facts.width;
  optical.height = facts.height;
  optical.fps = facts.fps;
  CameraPlanRequest request;
  request.measured = &measured;
  request.strength = optical.strength;
  request.width = facts.width;
  request.height = facts.height;
  request.fps = facts.fps;
  request.min_zoom = optical_min_zoom(optical, optical.strength, measured.path);
  std::vector<double> alone_s, shared_s, alone_cpu_s, shared_cpu_s;
  CameraPlan alone, shared;
  for (int i = 0; i < repeats; ++i) {
    for (SplitWork split : {static_cast<SplitWork>(nullptr), &run_rows_split}) {
      request.split = split;
      CameraPlan &plan = split == nullptr ? alone : shared;
      const auto start = std::chrono::steady_clock::now();
      const std::clock_t cpu_start = std::clock();
      if (plan_camera(request, &plan) != PathPlanStatus::Planned) {
        std::fprintf(stderr, "the plan failed\n");
        return false;
      }
      (split == nullptr ? alone_s : shared_s)
          .push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
      (split == nullptr ? alone_cpu_s : shared_cpu_s)
          .push_back(static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC);
    }
  }
  const double one = median(alone_s), two = median(shared_s);
  const double one_cpu = median(alone_cpu_s), two_cpu = median(shared_cpu_s);
  std::printf("the plan alone (crop %.2f%%), median of %d runs, alternating\n", alone.crop_percent, repeats);
  std::printf("  one thread  %7.3f s  cpu %7.3f s\n", one, one_cpu);
  std::printf("  two threads %7.3f s  cpu %7.3f s\n", two, two_cpu);
  std::printf("  time ratio %.3f, cpu time ratio %.3f, the same plan: %s\n", two / one, two_cpu / one_cpu,
              same_plan(alone, shared) ? "yes" : "NO");
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CLIP MOTION_CSV [REPEATS [SETTLE_SECONDS]]\n", argv[0]);
    return 2;
  }
  const std::string clip = argv[1];
  const std::vector<ClipMotion> truth = read_motion_csv(argv[2]);
  const int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
  const int settle_seconds = argc > 4 ? std::max(0, std::atoi(argv[4])) : 5;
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

  const std::string out = clip + ".bench_optical.mp4";
  const std::string options = "{\"transforms\":\"" + trf + "\"}";
  const std::string optical_options = "{\"mode\":\"optical\",\"transforms\":\"" + trf + "\"}";
  Comparison c = compare_in_children([&] { return stabilize_blocking(clip, out, options); },
                                     [&] { return stabilize_blocking(clip, out, optical_options); }, repeats,
                                     settle_seconds);
  unlink(out.c_str());
  if (!c.ok) {
    std::fprintf(stderr, "a measurement failed\n");
    return 1;
  }
  std::printf("clip %s, %zu frame pairs\n", clip.c_str(), truth.size() - 1);
  std::printf("blocking stabilization, %d frames, median of %d runs, each %d s after the one before\n", c.frames,
              repeats, settle_seconds);
  print_comparison(c, "default mode", "optical mode", 1.25, 100);

  MeasuredPath measured;
  if (measure_camera_path(clip.c_str(), static_cast<int>(coarse.size()), JobControl{}, &measured, &error) != MeasureStatus::Measured) {
    std::fprintf(stderr, "measuring failed: %s\n", error.job);
    return 1;
  }
  const EstimateError by_default = estimate_error(coarse, truth), optical = estimate_error(measured.path, truth);
  std::printf("motion estimate error, RMS per pair   shift px   angle deg\n");
  std::printf("  default (block matching)            %8.4f   %9.5f\n", by_default.shift_px, by_default.angle_deg);
  std::printf("  optical (sub-pixel, robust)         %8.4f   %9.5f   target <= 0.1 px, <= 0.01 deg\n",
              optical.shift_px, optical.angle_deg);
  std::printf("  optical / default                   %8.3f   %9.3f\n", optical.shift_px / by_default.shift_px,
              optical.angle_deg / by_default.angle_deg);
  std::printf("  pairs without trustworthy motion: %d\n", measured.failed_pairs);
  return compare_plan_threads(clip, measured, coarse, std::max(repeats, 5)) ? 0 : 1;
}
