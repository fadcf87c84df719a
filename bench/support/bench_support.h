// Helpers of the whole-pass benchmarks: run a measurement in a child process
// so each one's peak resident memory is its own.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct Measurement {
  bool ok = false;
  double seconds = 0.0;
  // Processor time of all the child's threads (user and system): what the
  // work cost, whatever else the machine was running meanwhile.
  double cpu_seconds = 0.0;
  long peak_rss_kb = 0;
  int frames = 0;
};

// Runs `work` in a forked child; `work` returns the frames it processed, or a
// negative value on failure. The child's time, processor time and maximum
// RSS are reported.
Measurement measure_in_child(const std::function<int()> &work);

// A pass measured against its baseline: median seconds and processor
// seconds, largest peak RSS.
struct Comparison {
  bool ok = false;
  double baseline_s = 0.0, measured_s = 0.0;
  double baseline_cpu_s = 0.0, measured_cpu_s = 0.0;
  long baseline_rss_kb = 0, measured_rss_kb = 0;
  int frames = 0;  // frames of the measured pass
  // The spread of the ratios of the runs side by side (measured over the
  // baseline just before it), wall-clock and processor time.
  double least_ratio = 0.0, most_ratio = 0.0;
  double least_cpu_ratio = 0.0, most_cpu_ratio = 0.0;
};

// The middle value of `v` (the upper one of an even count); v not empty.
double median(std::vector<double> v);

// Runs every work `repeats` times, in rounds that run each once in turn so
// load from elsewhere on the machine hits all alike, each in its own child:
// per work its measurements, one per round; empty when one failed. With
// `settle_seconds`, every child starts that long after the one before ended
// (see compare_in_children).
std::vector<std::vector<Measurement>> measure_in_rounds(const std::vector<std::function<int()>> &works,
                                                       int repeats, int settle_seconds = 0);

// Measured against baseline, round by round (the runs of one
// measure_in_rounds).
Comparison compare_runs(const std::vector<Measurement> &baseline, const std::vector<Measurement> &measured);

// Runs baseline and measured `repeats` times each, alternating them so load
// from elsewhere on the machine hits both alike, each in its own child.
// `settle_seconds` between a child's end and the next one's start gives
// both the same start where a pass begins its heavy work at different
// times in the two: on a virtual machine, memory that a process freed is
// quick to use again for a second or so and then costs its first touch
// much more (the encoder's first frames took 2 s instead of 0.3 s at
// 1920x1080 when they began 5 s after the child before ended), so without
// a pause the work whose encoding starts later pays that alone.
Comparison compare_in_children(const std::function<int()> &baseline, const std::function<int()> &measured,
                               int repeats, int settle_seconds = 0);

// Prints the two lines of a comparison, then the time ratio and the RSS
// difference against their targets, and the ratio of processor times (on a
// machine busy with other work the steadier of the two); each ratio with
// the range of the runs' own ratios.
void print_comparison(const Comparison &c, const char *baseline_name, const char *measured_name,
                      double ratio_target, double rss_target_mb);

// Runs a blocking stabilization; returns its frame count, or -1 with the
// reason on stderr.
int stabilize_blocking(const std::string &in, const std::string &out, const std::string &options);

// Runs a blocking analysis; returns the transforms file it wrote, or "" with
// the reason on stderr.
std::string analyze_for_transforms(const std::string &clip);

// Decodes every frame of the first video stream of path with `threads`
// frame threads (0: FFmpeg's automatic choice), touching nothing else;
// returns the frame count.
int decode_only(const std::string &path, int threads = 0);
