// Progress of one pass on stderr: a bar redrawn in place on a terminal, a
// plain line every few seconds when stderr is a file or a pipe, nothing when
// the user asked for quiet.
#pragma once

#include <chrono>
#include <string>

enum class ProgressStyle { bar, lines, silent };

// The style for this process's stderr.
ProgressStyle progress_style(bool quiet);

struct ProgressSample {
  int percent = 0;
  long long frames_done = 0;
  long long frames_total = 0;
};

class ProgressDisplay {
 public:
  // `label` names the pass and its input, for instance "analyze clip.mp4".
  ProgressDisplay(ProgressStyle style, std::string label);
  ProgressDisplay(const ProgressDisplay &) = delete;
  ProgressDisplay &operator=(const ProgressDisplay &) = delete;

  void update(const ProgressSample &sample);
  // Ends the display: a bar is drawn a last time (full when the pass
  // succeeded) and its line ended, so later messages start on a line of
  // their own.
  void finish(bool succeeded);

 private:
  using Clock = std::chrono::steady_clock;
  // The progress text; with `columns` > 0 a bar that fits that width,
  // without one a plain line for a log.
  std::string line(const ProgressSample &sample, std::size_t columns) const;
  void draw(const ProgressSample &sample);

  ProgressStyle style_;
  std::string label_;
  Clock::time_point start_;
  Clock::time_point last_line_;
  ProgressSample last_;
};
