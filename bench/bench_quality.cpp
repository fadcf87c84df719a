// How much shake a stabilization leaves, measured exactly: a table of
// generated clips whose true camera motion is known, each analysed once and
// stabilized with every options text given, the warp of each frame taken
// from the stabilize pass. Per clip and options it prints the residual
// shake beside the input's (shift in pixels, angle in degrees, and their
// ratio), the share of the picture kept and the frames that show a border;
// per clip the motion error against the truth of the analysis and of the
// "optical" mode's measuring pass; and the time per frame of both passes.
//
//   bench_quality [--options JSON]... [--only TEXT] [--work DIR [--reuse]] [--measure-only] [--decoded]
//
// --options takes an options object ('{"strength":10}') or a list of them
// ('[{"strength":2},{"mode":"optical"}]'), and may be repeated: every clip
// is stabilized with each, and the rows of one clip stand together. Without
// it the default options are used. --only keeps the clips whose name
// contains TEXT; --work keeps the clips in DIR (otherwise a temporary
// directory, removed at the end), and with --reuse takes the clips already
// there instead of making them again (another build's run compared on the
// very same files: the encoder of the object clips does not give the same
// bytes on every run); --measure-only prints the motion errors alone,
// without stabilizing. --decoded grades every row a second time, against
// the decoded pictures: the truth moved by each decoded picture's
// displacement from its lossless twin (quality/decoded_content.h; the twin
// is DIR/clipN_lossless.mkv, taken again with --reuse).
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include "api/options.h"
#include "api/stabilize_request.h"
#include "clipgen/camera_path.h"
#include "clipgen/clipgen.h"
#include "formats/transforms_file.h"
#include "pipeline/analysis_pass.h"
#include "pipeline/optical_measure.h"
#include "pipeline/stabilize_pass.h"
#include "quality/clip_table.h"
#include "quality/coverage.h"
#include "quality/decoded_content.h"
#include "quality/estimate_error.h"
#include "quality/residual_shake.h"

namespace {

// ------------------------------------------------------- the measuring ---

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct Analysed {
  bool ok = false;
  std::string error;
  std::string trf_path;
  int rows = 0;               // frames of the analysis's path
  std::vector<PathPoint> estimate_path, measured_path;
  EstimateError estimate;     // the analysis's
  EstimateError measured;     // the "optical" mode's measuring pass's
  double ms_per_frame = 0.0;
};

Analysed analyse(const std::string &clip, const std::string &stem, const ClipSpec &clip_spec) {
  Analysed a;
  a.trf_path = stem + ".trf";
  std::string settings = stem + "_settings.json";
  AnalysisRequest request;
  request.input_path = clip.c_str();
  request.trf_path = a.trf_path.c_str();
  request.trf_mode = CreateMode::Replace;
  request.settings_path = settings.c_str();
  request.settings_mode = CreateMode::Replace;
  auto start = std::chrono::steady_clock::now();
  AnalysisResult result = run_analysis(request, JobControl{});
  double seconds = seconds_since(start);
  std::vector<PathPoint> path;
  JobError load_error;
  if (result.outcome != PassOutcome::Done || !load_transforms(a.trf_path.c_str(), path, &load_error)) {
    a.error = std::string("analysis failed: ") + result.error.job + load_error.process;
    return a;
  }
  a.ok = true;
  a.rows = static_cast<int>(path.size());
  a.estimate = estimate_error(path, clip_motion(clip_spec), clip_spec.cut_frame);
  a.estimate_path = std::move(path);
  a.ms_per_frame = 1000.0 * seconds / std::max(1, result.frames);
  return a;
}

// The optical mode's measuring pass on its own, graded like the analysis.
bool measure(const std::string &clip, const ClipSpec &clip_spec, Analysed &a) {
  MeasuredPath measured;
  JobError error;
  if (measure_camera_path(clip.c_str(), a.rows, JobControl{}, &measured, &error) != MeasureStatus::Measured) {
    a.error = std::string("measuring failed: ") + error.job;
    return false;
  }
  a.measured = estimate_error(measured.path, clip_motion(clip_spec), clip_spec.cut_frame);
  a.measured_path = std::move(measured.path);
  return true;
}

// The truth a second time: where the decoded pictures' content lies.
struct DecodedTruth {
  bool ok = false;
  std::vector<CameraPose> poses;
  DisplacementSize moved;
  EstimateError estimate, measured;  // the two passes' motion errors against it
  double ms_per_frame = 0.0;         // making the twin (unless reused) and measuring against it
};

DecodedTruth decoded_truth(const std::string &clip, const std::string &twin, bool reuse, const Recipe &r,
                           const Analysed &a) {
  DecodedTruth truth;
  std::string error;
  std::error_code missing;
  std::vector<PictureDisplacement> moved;
  const auto start = std::chrono::steady_clock::now();
  if (!(reuse && std::filesystem::is_regular_file(twin, missing)) && !make_lossless_twin(r.clip_spec, twin, &error)) {
    std::printf("%-26s     | no lossless twin: %s\n", r.name.c_str(), error.c_str());
    return truth;
  }
  if (!measure_displacements(clip, twin, &moved, &error)) {
    std::printf("%-26s     | %s\n", r.name.c_str(), error.c_str());
    return truth;
  }
  truth.ok = true;
  truth.ms_per_frame = 1000.0 * seconds_since(start) / std::max<std::size_t>(1, moved.size());
  truth.poses = decoded_poses(camera_path(r.clip_spec), moved);
  truth.moved = displacement_size(moved);
  const std::vector<ClipMotion> motion = motion_along(truth.poses);
  truth.estimate = estimate_error(a.estimate_path, motion, r.clip_spec.cut_frame);
  truth.measured = estimate_error(a.measured_path, motion, r.clip_spec.cut_frame);
  return truth;
}

struct Stabilized {
  bool ok = false;
  std::string error;
  std::vector<FrameWarp> warps;
  double ms_per_frame = 0.0;
};

void collect_warp(void *context, int frame, const FrameWarp &warp) {
  auto *warps = static_cast<std::vector<FrameWarp> *>(context);
  if (frame == static_cast<int>(warps->size())) warps->push_back(warp);
}

Stabilized stabilize(const std::string &clip, const std::string &stem, const std::string &trf_path,
                     const std::string &options_text) {
  Stabilized s;
  StabilizeOptions options;
  if (read_stabilize_options(options_text.c_str(), &options) != OptionsStatus::Ok) {
    s.error = "bad options " + options_text;
    return s;
  }
  std::string output = stem + ".stabilized.mp4";
  FrameWarpHook hook{collect_warp, &s.warps};
  StabilizeRequest request = stabilize_request(clip.c_str(), output.c_str(), options);
  // As the registry would after an analysis in this process.
  request.transforms.registered = trf_path.c_str();
  request.warp_hook = &hook;
  auto start = std::chrono::steady_clock::now();
  StabilizeResult result = run_stabilize(request, JobControl{});
  double seconds = seconds_since(start);
  unlink(output.c_str());
  if (result.outcome != PassOutcome::Done) {
    s.error = std::string("stabilization failed: ") + result.error.job + " " + result.error.process;
    return s;
  }
  s.ok = true;
  s.ms_per_frame = 1000.0 * seconds / std::max<std::size_t>(1, s.warps.size());
  return s;
}

// ---------------------------------------------------------- the table ---

// Residual over input, or "-" for an input without shake.
std::string ratio(double residual, double input) {
  if (!(input > 1e-9)) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", residual / input);
  return text;
}

void print_header(const std::vector<std::string> &options, bool decoded) {
  std::printf("Residual shake: the true camera path composed with each frame's warp, minus its centred\n"
              "31-frame moving average, RMS over frames (shift px, angle deg); \"in\" is the input's. A clip\n"
              "with a cut has a second line: each frame against the average of its own shot alone (near the\n"
              "cut the window narrowed on both sides, centred).\n"
              "Motion error: the analysis's (est) and the optical mode's measuring pass's (meas) motion\n"
              "per frame pair against the truth, RMS in full-resolution pixels and degrees (cut pair left out).\n");
  if (decoded)
    std::printf("Against the decoded pictures (the line \"decoded\" under each row): the same figures with the\n"
                "truth moved by each decoded picture's displacement from its lossless twin (the clip made\n"
                "again with ffv1), measured as the optical mode measures a pair. The encoder moves each\n"
                "picture's content a little, and a viewer sees the decoded pictures. \"moved\": that\n"
                "displacement, RMS over the pictures (px, deg); in the \"ana ms\" column the time per frame of\n"
                "making the twin (unless reused) and measuring against it.\n");
  for (std::size_t i = 0; i < options.size(); ++i) std::printf("options %zu: %s\n", i + 1, options[i].c_str());
  std::printf("\n%-26s %3s | %7s %7s %6s | %6s %6s %6s | %6s %6s | %6s %6s | %6s %6s | %7s %7s\n", "clip", "opt",
              "in px", "out px", "ratio", "in deg", "out", "ratio", "kept%", "border", "est px", "deg", "meas px",
              "deg", "ana ms", "stab ms");
}

// Ratios of the residual shake over the input's, gathered over the shaky
// clips for their geometric mean.
struct RatioMean {
  double log_shift = 0.0, log_angle = 0.0;
  int clips = 0;

  void add(const ShakeFigures &in, const ShakeFigures &out) {
    log_shift += std::log(std::max(out.shift_px, 1e-9) / in.shift_px);
    log_angle += std::log(std::max(out.angle_deg, 1e-9) / in.angle_deg);
    ++clips;
  }
  double shift() const { return std::exp(log_shift / std::max(1, clips)); }
  double angle() const { return std::exp(log_angle / std::max(1, clips)); }
};

struct Summary {
  RatioMean truth, decoded;
  double kept = 1.0;
  int border_frames = 0;
  int failed = 0;
};

// The input's and the output's residual shake, the views taken from `poses`.
struct ShakeLine {
  ShakeFigures in, out;
};

ShakeLine shake_line(const std::vector<CameraPose> &poses, const std::vector<FrameWarp> &warps, int cut = 0) {
  const std::size_t n = std::min(poses.size(), warps.size());
  const std::vector<CameraPose> input(poses.begin(), poses.begin() + static_cast<std::ptrdiff_t>(n));
  return ShakeLine{residual_shake(input, 31, cut), residual_shake(output_views(input, warps), 31, cut)};
}

// The columns from "in px" to the angle's ratio.
void print_shake(const char *name, const char *option, const ShakeLine &l) {
  std::printf("%-26s %3s | %7.3f %7.3f %6s | %6.3f %6.3f %6s", name, option, l.in.shift_px, l.out.shift_px,
              ratio(l.out.shift_px, l.in.shift_px).c_str(), l.in.angle_deg, l.out.angle_deg,
              ratio(l.out.angle_deg, l.in.angle_deg).c_str());
}

void print_row(const Recipe &r, std::size_t option, const Analysed &a, const std::vector<CameraPose> &poses,
               const Stabilized &s, const DecodedTruth &decoded, Summary &sum) {
  const char *name = option == 0 ? r.name.c_str() : "";
  if (!s.ok) {
    std::printf("%-26s %3zu | %s\n", name, option + 1, s.error.c_str());
    ++sum.failed;
    return;
  }
  const std::string number = std::to_string(option + 1);
  const int cut = r.clip_spec.cut_frame;
  const ShakeLine line = shake_line(poses, s.warps);
  const Coverage cover = frame_coverage(s.warps, r.clip_spec.width, r.clip_spec.height);
  print_shake(name, number.c_str(), line);
  std::printf(" | %6.2f %6d | %6.3f %6.3f | %7.3f %6.3f | %7.2f %7.2f%s\n", 100.0 * cover.kept, cover.border_frames,
              a.estimate.shift_px, a.estimate.angle_deg, a.measured.shift_px, a.measured.angle_deg, a.ms_per_frame,
              s.ms_per_frame, s.warps.size() >= poses.size() ? "" : "  (frames missing)");
  if (cut > 0) {
    // The same views, each shot measured on its own.
    print_shake("", "", shake_line(poses, s.warps, cut));
    std::printf(" | each shot on its own\n");
  }
  // Only a clip with shake has ratios to average, under either truth.
  const bool shaky = line.in.shift_px > 1e-9 && line.in.angle_deg > 1e-9;
  if (shaky) sum.truth.add(line.in, line.out);
  sum.kept = std::min(sum.kept, cover.kept);
  sum.border_frames += cover.border_frames;
  if (!decoded.ok) return;
  const ShakeLine against = shake_line(decoded.poses, s.warps);
  print_shake("  decoded", "", against);
  std::printf(" | %13s | %6.3f %6.3f | %7.3f %6.3f | %7.2f %7s | moved %.3f px %.4f deg", "",
              decoded.estimate.shift_px, decoded.estimate.angle_deg, decoded.measured.shift_px,
              decoded.measured.angle_deg, decoded.ms_per_frame, "", decoded.moved.shift_px,
              decoded.moved.angle_deg);
  if (decoded.moved.unmeasured > 0) std::printf(" (%d pictures without a motion found)", decoded.moved.unmeasured);
  std::printf("\n");
  if (cut > 0) {
    print_shake("", "", shake_line(decoded.poses, s.warps, cut));
    std::printf(" | each shot on its own\n");
  }
  if (shaky) sum.decoded.add(against.in, against.out);
}

void print_summary(const std::vector<Summary> &sums, bool decoded) {
  std::printf("\nOver the shaky clips (geometric mean of the ratios; smallest share kept; all border frames):\n");
  for (std::size_t i = 0; i < sums.size(); ++i) {
    const Summary &s = sums[i];
    std::printf("options %zu: shift ratio %.3f, angle ratio %.3f, kept %.2f%%, border frames %d, failed %d\n",
                i + 1, s.truth.shift(), s.truth.angle(), 100.0 * s.kept, s.border_frames, s.failed);
    if (decoded)
      std::printf("  against the decoded pictures (%d clips): shift ratio %.3f, angle ratio %.3f\n", s.decoded.clips,
                  s.decoded.shift(), s.decoded.angle());
  }
}

// --------------------------------------------------------- the options ---

// One options text, or each element of a list of them.
bool add_options(const char *text, std::vector<std::string> &options) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  if (parser.parse(text, std::strlen(text)).get(doc) != simdjson::SUCCESS) return false;
  simdjson::dom::array list;
  if (doc.get_array().get(list) != simdjson::SUCCESS) {
    options.push_back(simdjson::to_string(doc));
    return true;
  }
  for (simdjson::dom::element item : list) options.push_back(simdjson::to_string(item));
  return true;
}

// A new directory under $TMPDIR (or /tmp); empty when none can be made.
std::string make_temp_dir() {
  const char *tmpdir = std::getenv("TMPDIR");
  std::string pattern = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/vs_quality_XXXXXX";
  std::vector<char> path(pattern.c_str(), pattern.c_str() + pattern.size() + 1);
  return mkdtemp(path.data()) ? std::string(path.data()) : std::string();
}

int usage() {
  std::fprintf(stderr, "usage: bench_quality [--options JSON]... [--only TEXT] [--work DIR [--reuse]] [--measure-only] "
                       "[--decoded]\n");
  return 2;
}

// The motion errors of one clip alone.
void print_errors(const Recipe &r, const Analysed &a, const DecodedTruth &decoded) {
  std::printf("%-26s     | est %6.3f px %6.3f deg | meas %6.3f px %6.3f deg", r.name.c_str(), a.estimate.shift_px,
              a.estimate.angle_deg, a.measured.shift_px, a.measured.angle_deg);
  if (decoded.ok)
    std::printf(" | against the decoded pictures: est %6.3f px %6.3f deg | meas %6.3f px %6.3f deg",
                decoded.estimate.shift_px, decoded.estimate.angle_deg, decoded.measured.shift_px,
                decoded.measured.angle_deg);
  std::printf("\n");
}

}  // namespace

int main(int argc, char **argv) {
  av_log_set_level(AV_LOG_ERROR);
  std::vector<std::string> options;
  std::string only, work;
  bool measure_only = false, reuse = false, decoded = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--measure-only" || arg == "--reuse" || arg == "--decoded") {
      (arg == "--reuse" ? reuse : arg == "--decoded" ? decoded : measure_only) = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    const char *value = argv[++i];
    if (arg == "--options") {
      if (!add_options(value, options)) {
        std::fprintf(stderr, "bench_quality: not JSON: %s\n", value);
        return 2;
      }
    } else if (arg == "--only") {
      only = value;
    } else if (arg == "--work") {
      work = value;
    } else {
      return usage();
    }
  }
  if (options.empty()) options.push_back("{}");
  bool temporary = work.empty();
  if (reuse && temporary) return usage();
  std::error_code ec;
  if (temporary) {
    work = make_temp_dir();
    if (work.empty()) {
      std::fprintf(stderr, "bench_quality: cannot make a temporary directory\n");
      return 1;
    }
  } else {
    std::filesystem::create_directories(work, ec);
  }

  print_header(options, decoded);
  std::vector<Summary> sums(options.size());
  int status = 0;
  int index = 0;
  for (Recipe &r : clip_table()) {
    ++index;
    if (!only.empty() && r.name.find(only) == std::string::npos) continue;
    std::string stem = work + "/clip" + std::to_string(index);
    std::string clip = stem + ".mp4";
    r.clip_spec.out_path = clip;
    std::string error;
    std::error_code missing;
    if (!(reuse && std::filesystem::is_regular_file(clip, missing)) && !generate_clip(r.clip_spec, &error)) {
      std::printf("%-26s     | clip generation failed: %s\n", r.name.c_str(), error.c_str());
      status = 1;
      continue;
    }
    Analysed a = analyse(clip, stem, r.clip_spec);
    if (!a.ok || !measure(clip, r.clip_spec, a)) {
      std::printf("%-26s     | %s\n", r.name.c_str(), a.error.c_str());
      status = 1;
    } else {
      DecodedTruth truth;
      if (decoded) {
        truth = decoded_truth(clip, stem + "_lossless.mkv", reuse, r, a);
        if (!truth.ok) status = 1;  // the reason is printed; the clip is graded against the generator alone
      }
      if (measure_only) {
        print_errors(r, a, truth);
      } else {
        std::vector<CameraPose> poses = camera_path(r.clip_spec);
        for (std::size_t o = 0; o < options.size(); ++o) {
          Stabilized s = stabilize(clip, stem, a.trf_path, options[o]);
          print_row(r, o, a, poses, s, truth, sums[o]);
          if (!s.ok) status = 1;
        }
      }
    }
    std::fflush(stdout);
    if (temporary) {
      for (const char *suffix : {".mp4", ".trf", "_settings.json", "_lossless.mkv"}) unlink((stem + suffix).c_str());
    }
  }
  if (!measure_only) print_summary(sums, decoded);
  if (temporary) std::filesystem::remove_all(work, ec);
  return status;
}
