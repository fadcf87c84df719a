// Whole stabilization against a baseline that only decodes and re-encodes the
// same file with the same encoder, settings and threading. Each runs in its
// own child process so its peak resident memory is its own.
//
//   bench_stabilize_pass CLIP [REPEATS] [OPTIONS_JSON] [VSTAB [BEFORE_VSTAB]]
//
// OPTIONS_JSON (the stabilization's options) may choose the encoding, which
// the baseline then uses too; for the 10-bit path:
//   vs_clipgen --out clip10.mp4 --size 1920x1080 --frames 60 --codec hevc --pix-fmt yuv420p10le --preset fast --shake 8
//   bench_stabilize_pass clip10.mp4 3 '{"codec":"hevc","bit_depth":10,"preset":"fast"}'
//
// With the path of the vstab program it also times, against the same
// baseline, `vstab stabilize` as a user runs it: its default (the optical
// mode, no analysis), `--mode smooth` (with its analysis), and the default
// with `--report` against the default without. With the path of a second
// vstab (another build, say main's before a change), both builds run in the
// same rounds, and each run is also compared between them:
//   bench_stabilize_pass clip.mp4 3 '{}' build/release/vstab ../main/build/release/vstab
//
// Make the clip first, in its own step (scripts/bench.sh does):
//   vs_clipgen --out clip.mp4 --size 1920x1080 --frames 300 --preset fast --bitrate 8000000 --shake 8
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "api/options.h"
#include "base/containers.h"
#include "media/ffmpeg_holders.h"
#include "media/input.h"
#include "media/rates.h"
#include "mux/output.h"
#include "pipeline/encoding_choice.h"
#include "support/bench_support.h"
#include "videostabilizer.h"

namespace {

// Decodes every frame and encodes it unchanged through the stabilization's
// own output stage.
int reencode_only(const std::string &in, const std::string &out_path, const OutputEncoding &encoding) {
  AVFormatContext *raw = nullptr;
  int video = -1, audio = -1;
  JobError error;
  if (open_input(in.c_str(), &raw, &video, &audio, &error) != 0) return -1;
  InputContextPtr input(raw);
  const AVStream *st = raw->streams[video];
  const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), st->codecpar);
  decoder->thread_count = 0;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return -1;
  const Container &container = container_for_path(out_path.c_str());
  VideoTrackSettings settings = video_track_settings(output_video_params(raw, st, stabilize_fps(st)), container);
  apply_output_encoding(encoding, source_video(raw, st), &settings.encoder);
  Output out;
  if (!out.open(out_path.c_str(), container, settings, &error, nullptr)) return -1;
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  int frames = 0;
  auto drain = [&] {
    while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
      std::int64_t ts = frame->best_effort_timestamp;
      AVFrame *f = frame.get();
      f->pict_type = AV_PICTURE_TYPE_NONE;
      if (out.write_video_frame(f, ts)) ++frames;
      av_frame_unref(f);
    }
  };
  while (av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == video) {
      avcodec_send_packet(decoder.get(), packet.get());
      drain();
    }
    av_packet_unref(packet.get());
  }
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  out.finish();
  out.close_file();
  out.commit();
  out.release();
  return frames;
}

// Runs `vstab ARGS...` in a child process, its output to /dev/null: 1 when
// it succeeded, -1 otherwise.
int run_vstab(const std::string &vstab, const std::vector<std::string> &args) {
  // The child's reopened stdout would write what this process has buffered.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    std::vector<char *> argv{const_cast<char *>(vstab.c_str())};
    for (const std::string &arg : args) argv.push_back(const_cast<char *>(arg.c_str()));
    argv.push_back(nullptr);
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr)
      _exit(127);
    execv(vstab.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 1 : -1;
}

// vstab's runs against the baseline and against each other; with the path
// of another build of vstab (`before`), that build's runs too, in the same
// rounds, and each run of this build against the same run of that one.
bool compare_vstab(const std::string &vstab, const std::string &before, const std::string &clip,
                   const std::string &out, int repeats) {
  const std::string report = clip + ".bench_report";
  // vstab's default encoding: the source's depth, codec and bit rate.
  StabilizeOptions defaults;
  if (read_stabilize_options("{\"codec\":\"auto\",\"bit_depth\":\"source\",\"bitrate\":\"source\"}", &defaults) !=
      OptionsStatus::Ok)
    return false;
  auto vstab_run = [&](const std::string &program, std::vector<std::string> extra) -> std::function<int()> {
    std::vector<std::string> args{"stabilize", clip, out, "--overwrite", "--quiet"};
    args.insert(args.end(), extra.begin(), extra.end());
    return [program, args] { return run_vstab(program, args); };
  };
  // Per build: the optical default, the smooth mode, the default with its report.
  const std::vector<std::string> builds = before.empty() ? std::vector<std::string>{vstab}
                                                         : std::vector<std::string>{before, vstab};
  std::vector<std::function<int()>> works{[&] { return reencode_only(clip, out, defaults.encoding); }};
  for (const std::string &program : builds) {
    works.push_back(vstab_run(program, {}));
    works.push_back(vstab_run(program, {"--mode", "smooth"}));
    works.push_back(vstab_run(program, {"--report", report}));
  }
  const auto runs = measure_in_rounds(works, repeats);
  std::filesystem::remove_all(report);
  if (runs.empty()) return false;
  const auto &baseline = runs[0];
  for (std::size_t b = 0; b < builds.size(); ++b) {
    const auto &optical = runs[1 + 3 * b], &smooth = runs[2 + 3 * b], &reported = runs[3 + 3 * b];
    std::printf("%s, median of %d rounds\n", builds[b].c_str(), repeats);
    print_comparison(compare_runs(baseline, optical), "decode + re-encode", "vstab stabilize", 1.30, 200);
    print_comparison(compare_runs(baseline, smooth), "decode + re-encode", "vstab --mode smooth", 1.15, 200);
    print_comparison(compare_runs(optical, reported), "vstab stabilize", "vstab --report", 1.15, 200);
  }
  if (builds.size() == 2) {
    const char *names[] = {"vstab stabilize", "vstab --mode smooth", "vstab --report"};
    for (int k = 0; k < 3; ++k) {
      std::printf("%s: %s against %s\n", names[k], vstab.c_str(), before.c_str());
      print_comparison(compare_runs(runs[1 + k], runs[4 + k]), "before", "now", 1.0, 200);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CLIP [REPEATS] [OPTIONS_JSON] [VSTAB [BEFORE_VSTAB]]\n", argv[0]);
    return 2;
  }
  std::string clip = argv[1];
  int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  // The analysis is not part of what is measured: it runs once, first.
  const std::string trf = analyze_for_transforms(clip);
  if (trf.empty()) return 1;
  std::string extra = argc > 3 ? argv[3] : "{}";
  StabilizeOptions parsed;
  if (extra.size() < 2 || extra.front() != '{' || extra.back() != '}' ||
      read_stabilize_options(extra.c_str(), &parsed) != OptionsStatus::Ok) {
    std::fprintf(stderr, "bad options %s\n", extra.c_str());
    return 2;
  }
  extra = extra.substr(1, extra.size() - 2);
  std::string options = "{\"transforms\":\"" + trf + "\"" + (extra.empty() ? "" : "," + extra) + "}";
  std::string out = clip + ".bench_out.mp4";

  Comparison c = compare_in_children([&] { return reencode_only(clip, out, parsed.encoding); },
                                     [&] { return stabilize_blocking(clip, out, options); }, repeats);
  unlink(out.c_str());
  if (!c.ok) {
    std::fprintf(stderr, "a measurement failed\n");
    return 1;
  }
  std::printf("clip %s, %d frames, median of %d runs, options %s\n", clip.c_str(), c.frames, repeats, options.c_str());
  print_comparison(c, "decode + re-encode", "stabilization", 1.3, 50);
  if (argc > 4 && !compare_vstab(argv[4], argc > 5 ? argv[5] : "", clip, out, repeats)) {
    unlink(out.c_str());
    std::fprintf(stderr, "a vstab measurement failed\n");
    return 1;
  }
  unlink(out.c_str());
  return 0;
}
