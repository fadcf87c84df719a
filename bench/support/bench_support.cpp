/*
 * Times work in forked children, so that each run's peak memory and CPU time are the child's own,
 * read back through wait4. Runs of several works are interleaved in rounds, paired run by run into
 * a comparison of medians and ratio ranges, and printed against targets. The remaining helpers
 * give work to time: plain decoding, and stabilization or analysis through the library, whose JSON
 * answers are searched for single keys.
 */
#include "support/bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "media/ffmpeg_holders.h"
#include "videostabilizer.h"

// The child sends back one "frames seconds" line through the pipe; the parent reads it and reaps
// the child with its resource usage. If the pipe or fork fails, the default Measurement is
// returned.
Measurement measure_in_child(const std::function<int()> &work) {
  Measurement m;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return m;
  // Else the child would write what this process has buffered once more.
  std::fflush(stdout);
  pid_t child = fork();
  if (child < 0) return m;
  // The child ends with _exit so that the parent's inherited stdio buffers and exit handlers do
  // not run a second time.
  if (child == 0) {
    close(pipe_fds[0]);
    auto start = std::chrono::steady_clock::now();
    int frames = work();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    char line[64];
    int len = std::snprintf(line, sizeof line, "%d %.6f", frames, seconds);
    if (write(pipe_fds[1], line, static_cast<std::size_t>(len)) < 0) _exit(2);
    // A negative frame count from the work marks failure through the exit status.
    _exit(frames < 0 ? 1 : 0);
  }
  close(pipe_fds[1]);
  char line[64] = {0};
  // One read suffices: the line is at most 63 bytes and written in one call.
  ssize_t got = read(pipe_fds[0], line, sizeof line - 1);
  close(pipe_fds[0]);
  int status = 0;
  struct rusage usage;
  std::memset(&usage, 0, sizeof usage);
  wait4(child, &status, 0, &usage);
  // ok needs both a parsed line and a clean exit with status 0.
  if (got > 0 && std::sscanf(line, "%d %lf", &m.frames, &m.seconds) == 2) {
    m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  m.peak_rss_kb = usage.ru_maxrss;
  // CPU time is user plus system time, with seconds and microseconds summed separately.
  m.cpu_seconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                  static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  return m;
}

// Counts the frames a decoder produces from the file's best video stream with the given thread
// count, or -1 when opening fails; packets of other streams are dropped unread.
int decode_only(const std::string &path, int threads) {
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return -1;
  InputContextPtr input(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return -1;
  int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return -1;
  const AVCodecParameters *par = raw->streams[video]->codecpar;
  const AVCodec *codec = avcodec_find_decoder(par->codec_id);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), par);
  // Must be set before avcodec_open2 to take effect.
  decoder->thread_count = threads;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return -1;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  int frames = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      ++frames;
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == video) {
      avcodec_send_packet(decoder.get(), packet.get());
      // Frames are drained after every packet since the decoder may hand back none or several per
      // packet.
      drain();
    }
    av_packet_unref(packet.get());
  }
  // An empty packet puts the decoder in draining mode, releasing the frames it still holds.
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return frames;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  // Takes v by value so the sort leaves the caller's runs in order; with an even count it picks
  // the upper middle, e.g. index 2 of 4.
  return v[v.size() / 2];
}

// Each round runs every work once, so slow drift of the machine falls on all of them alike; one
// failed run empties the whole result.
std::vector<std::vector<Measurement>> measure_in_rounds(const std::vector<std::function<int()>> &works,
                                                       int repeats, int settle_seconds) {
  std::vector<std::vector<Measurement>> runs(works.size());
  for (int i = 0; i < repeats; ++i) {
    for (std::size_t w = 0; w < works.size(); ++w) {
      if (settle_seconds > 0) sleep(static_cast<unsigned>(settle_seconds));
      Measurement m = measure_in_child(works[w]);
      if (!m.ok) return {};
      runs[w].push_back(m);
    }
  }
  return runs;
}

Comparison compare_runs(const std::vector<Measurement> &baseline, const std::vector<Measurement> &measured) {
  Comparison c;
  // Mismatched or empty runs give the default Comparison.
  if (baseline.empty() || baseline.size() != measured.size()) return c;
  std::vector<double> base_s, measured_s, base_cpu_s, measured_cpu_s, ratios, cpu_ratios;
  for (std::size_t i = 0; i < baseline.size(); ++i) {
    const Measurement &b = baseline[i], &m = measured[i];
    base_s.push_back(b.seconds);
    measured_s.push_back(m.seconds);
    base_cpu_s.push_back(b.cpu_seconds);
    measured_cpu_s.push_back(m.cpu_seconds);
    // Ratios pair runs of the same round, so their range shows how far the rounds disagree.
    ratios.push_back(m.seconds / b.seconds);
    cpu_ratios.push_back(m.cpu_seconds / b.cpu_seconds);
    c.baseline_rss_kb = std::max(c.baseline_rss_kb, b.peak_rss_kb);
    c.measured_rss_kb = std::max(c.measured_rss_kb, m.peak_rss_kb);
    // The frame count is the last measured run's.
    c.frames = m.frames;
  }
  c.baseline_s = median(base_s);
  c.measured_s = median(measured_s);
  c.baseline_cpu_s = median(base_cpu_s);
  c.measured_cpu_s = median(measured_cpu_s);
  c.least_ratio = *std::min_element(ratios.begin(), ratios.end());
  c.most_ratio = *std::max_element(ratios.begin(), ratios.end());
  c.least_cpu_ratio = *std::min_element(cpu_ratios.begin(), cpu_ratios.end());
  c.most_cpu_ratio = *std::max_element(cpu_ratios.begin(), cpu_ratios.end());
  c.ok = true;
  return c;
}

Comparison compare_in_children(const std::function<int()> &baseline, const std::function<int()> &measured,
                               int repeats, int settle_seconds) {
  // runs[0] holds the baseline's runs and runs[1] the measured work's.
  const auto runs = measure_in_rounds({baseline, measured}, repeats, settle_seconds);
  return runs.empty() ? Comparison{} : compare_runs(runs[0], runs[1]);
}

void print_comparison(const Comparison &c, const char *baseline_name, const char *measured_name,
                      double ratio_target, double rss_target_mb) {
  std::printf("%-20s: %7.3f s  %6.1f fps  cpu %7.3f s  peak RSS %6.1f MB\n", baseline_name, c.baseline_s,
              c.frames / c.baseline_s, c.baseline_cpu_s, c.baseline_rss_kb / 1024.0);
  std::printf("%-20s: %7.3f s  %6.1f fps  cpu %7.3f s  peak RSS %6.1f MB\n", measured_name, c.measured_s,
              c.frames / c.measured_s, c.measured_cpu_s, c.measured_rss_kb / 1024.0);
  // The printed ratio is of the two medians, not the median of the per-round ratios.
  std::printf("time ratio          : %.3f (target <= %.2f), runs %.3f .. %.3f\n", c.measured_s / c.baseline_s,
              ratio_target, c.least_ratio, c.most_ratio);
  std::printf("cpu time ratio      : %.3f, runs %.3f .. %.3f\n", c.measured_cpu_s / c.baseline_cpu_s,
              c.least_cpu_ratio, c.most_cpu_ratio);
  std::printf("peak RSS difference : %+.1f MB (target <= +%.0f MB)\n",
              (c.measured_rss_kb - c.baseline_rss_kb) / 1024.0, rss_target_mb);
}

int stabilize_blocking(const std::string &in, const std::string &out, const std::string &options) {
  const char *json = nullptr;
  if (!videostabilizer_stabilize(in.c_str(), out.c_str(), options.c_str(), &json)) {
    std::fprintf(stderr, "stabilization failed: %s\n", videostabilizer_last_error());
    return -1;
  }
  const char *frames = std::strstr(json, "\"frames\":");
  // Skips the 9 characters of "\"frames\":"; 0 when the key is absent.
  return frames ? std::atoi(frames + 9) : 0;
}

std::string analyze_for_transforms(const std::string &clip) {
  const char *json = nullptr;
  if (!videostabilizer_analyze(clip.c_str(), nullptr, &json)) {
    std::fprintf(stderr, "analysis failed: %s\n", videostabilizer_last_error());
    return "";
  }
  const char *key = std::strstr(json, "\"transforms_path\":\"");
  // The key is 19 characters; the value runs up to the next quote.
  return key ? std::string(key + 19, std::strchr(key + 19, '"')) : "";
}
