#include "vstab/progress_display.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// How often a plain progress line is written when stderr is not a terminal:
// often enough to show life in a log, rarely enough not to flood it.
constexpr auto kLineInterval = std::chrono::seconds(5);
constexpr int kBarWidth = 16;

std::string minutes_seconds(double seconds) {
  long long whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

// Columns of the terminal on stderr, so a redrawn line never wraps (a
// wrapped line could not be redrawn in place).
int terminal_columns() {
  struct winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

ProgressStyle progress_style(bool quiet) {
  if (quiet) return ProgressStyle::silent;
  return isatty(STDERR_FILENO) ? ProgressStyle::bar : ProgressStyle::lines;
}

ProgressDisplay::ProgressDisplay(ProgressStyle style, std::string label)
    : style_(style), label_(std::move(label)), start_(Clock::now()), last_line_(start_) {}

std::string ProgressDisplay::line(const ProgressSample &sample, std::size_t columns) const {
  int percent = sample.percent < 0 ? 0 : sample.percent > 100 ? 100 : sample.percent;
  double elapsed = std::chrono::duration<double>(Clock::now() - start_).count();
  std::string left = percent > 0 ? minutes_seconds(elapsed * (100 - percent) / percent) : "--:--";
  std::string total = sample.frames_total > 0 ? std::to_string(sample.frames_total) : "?";
  char numbers[160];
  std::snprintf(numbers, sizeof numbers, " %3d%% %lld/%s frames %s elapsed %s left", percent,
                sample.frames_done, total.c_str(), minutes_seconds(elapsed).c_str(), left.c_str());
  std::string bar;
  if (columns > 0) {
    int filled = percent * kBarWidth / 100;
    bar = " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "]";
  }
  // A label too long for the line keeps its end, where a path has the
  // file's name.
  std::string label = label_;
  std::size_t fixed = bar.size() + std::strlen(numbers);
  if (columns > 0 && label.size() + fixed >= columns) {
    std::size_t room = columns > fixed + 4 ? columns - fixed - 4 : 0;
    label = "..." + label.substr(label.size() - std::min(room, label.size()));
  }
  return label + bar + numbers;
}

void ProgressDisplay::draw(const ProgressSample &sample) {
  std::size_t columns = static_cast<std::size_t>(terminal_columns());
  std::string text = line(sample, columns);
  if (text.size() >= columns) text.resize(columns - 1);
  // Back to the line's start, the new text, then clear what an earlier,
  // longer text left behind.
  std::fprintf(stderr, "\r%s\033[K", text.c_str());
  std::fflush(stderr);
}

void ProgressDisplay::update(const ProgressSample &sample) {
  last_ = sample;
  if (style_ == ProgressStyle::bar) {
    draw(sample);
  } else if (style_ == ProgressStyle::lines && Clock::now() - last_line_ >= kLineInterval) {
    last_line_ = Clock::now();
    std::fprintf(stderr, "vstab: %s\n", line(sample, 0).c_str());
  }
}

void ProgressDisplay::finish(bool succeeded) {
  if (style_ != ProgressStyle::bar) return;
  ProgressSample final_sample = last_;
  if (succeeded) {
    final_sample.percent = 100;
    final_sample.frames_total = final_sample.frames_done;
  }
  draw(final_sample);
  std::fputc('\n', stderr);
}
