// Output encoding and muxing: the rules as pure functions, and real files
// written through the module and read back with FFmpeg.
#include "mux/output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

#include "mux/copied_track.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/output_job.h"
#include "support/test_support.h"

namespace {

// Both sizes are even, so paint's 4:2:0 chroma planes are exactly half in each direction (64×48)
// and no row or column is left unset.
constexpr int kW = 128, kH = 96;

// The encoder's statistics are not wanted in the test log.
const int kQuiet = (av_log_set_level(AV_LOG_ERROR), 0);

// ------------------------------------------------------------------ rules ---

TEST(OutputRules, FormatFollowsTheLastDotOfThePath) {
  // Only the text after the last dot decides, and case is ignored. An unknown extension (flv),
  // none at all, a trailing dot, a dot that sits only in a directory name, or a suffix after the
  // extension (.bak) all fall back to mp4. A bare ".ts" still counts as an extension.
  const struct {
    const char *path, *format;
  } cases[] = {
      {"out.mp4", "mp4"},         {"out.m4v", "mp4"},         {"out.mov", "mov"},
      {"out.mkv", "matroska"},    {"out.MKV", "matroska"},    {"out.Mkv", "matroska"},
      {"out.webm", "webm"},       {"out.WebM", "webm"},       {"out.avi", "avi"},
      {"out.ts", "mpegts"},       {"clip.tar.ts", "mpegts"},  {"out.flv", "mp4"},
      {"out", "mp4"},             {"out.", "mp4"},            {"C:\\clips.old\\out", "mp4"},
      {"/tmp/a.mkv/out", "mp4"},  {"out.mkv.bak", "mp4"},     {".ts", "mpegts"},
  };
  // Streaming the path into the failure message makes a failing row name itself.
  for (const auto &c : cases) EXPECT_STREQ(container_for_path(c.path).muxer, c.format) << c.path;
}

TEST(OutputRules, BitRate) {
  // A positive container rate is kept but clamped to 500000..10000000: 200000 becomes 500000 and
  // 40000000 becomes 10000000, whatever the size. Without one, the rate is width×height×fps under
  // the same clamp: 640×480×25 = 7,680,000, and 320×240×5 = 384,000 is raised to 500,000. A zero,
  // negative or NaN fps falls back to 4×w×h (1,228,800). The last row checks that 2^30×2^30 at
  // 1e300 ends at the cap.
  const struct {
    std::int64_t container;
    int w, h;
    double fps;
    std::int64_t expected;
  } cases[] = {
      {3000000, 1920, 1080, 25, 3000000},   {200000, 1920, 1080, 25, 500000},
      {40000000, 320, 240, 25, 10000000},   {0, 1920, 1080, 25, 10000000},
      {-1, 320, 240, 5, 500000},            {0, 640, 480, 25, 7680000},
      {0, 640, 480, 0, 1228800},            // no rate: 4 x width x height
      {0, 640, 480, -3, 1228800},           {0, 640, 480, NAN, 1228800},
      {0, 1 << 30, 1 << 30, 1e300, 10000000},
  };
  // Each failure prints its inputs, since the table rows have no names.
  for (const auto &c : cases)
    EXPECT_EQ(output_bit_rate(c.container, c.w, c.h, c.fps), c.expected)
        << c.container << " " << c.w << "x" << c.h << "@" << c.fps;
}

TEST(OutputRules, VariableRateDetection) {
  // The rates are compared as values, so 25/1 and 50/2 agree. Any difference marks the input
  // variable, and so does a missing rate (0/0) on either side.
  const struct {
    AVRational avg, r;
    bool vfr;
  } cases[] = {
      {{30000, 1001}, {30000, 1001}, false}, {{25, 1}, {50, 2}, false},
      {{30000, 1001}, {30, 1}, true},        {{1800000, 60061}, {30000, 1001}, true},
      {{0, 0}, {30, 1}, true},               {{30, 1}, {0, 0}, true},
      {{1000, 1}, {1000, 1}, true},          // rates above 120 are not believed
  };
  for (const auto &c : cases)
    EXPECT_EQ(input_is_variable_rate(c.avg, c.r), c.vfr) << c.avg.num << "/" << c.avg.den;
}

// av_cmp_q compares the value of a fraction, not its spelling, so 60/2 and 30/1 count as the same.
bool same(AVRational a, AVRational b) { return av_cmp_q(a, b) == 0; }

// An input video of the timing rules' cases.
OutputVideoParams timing_params(AVRational avg, AVRational base, double fps, AVRational time_base, bool vfr) {
  // Only the timing fields and the test size are set; everything else keeps OutputVideoParams'
  // defaults.
  OutputVideoParams v;
  v.width = kW;
  v.height = kH;
  v.avg_frame_rate = avg;
  v.base_frame_rate = base;
  v.fps = fps;
  v.time_base = time_base;
  v.variable_rate = vfr;
  return v;
}

TEST(OutputRules, Timing) {
  // stream_tb is the input stream's time base and cfr_only marks a container of one rate. ticks is
  // one frame's length in the chosen time base: 1/30 s at 1/1000 is 33 (truncated from 33.3), and
  // 1001/30000 s at 1/90000 is 3003. Without a rational, fps is rounded (12.5 gives 13, 23.976
  // gives 24), and a result that rounds to 0 (0.3) becomes 30. A variable rate keeps its
  // timestamps only when the container allows it and the stream time base is finer than a frame;
  // 1/10 and 0/1 fall back to constant.
  const struct {
    const char *what;
    AVRational avg;
    double fps;
    AVRational stream_tb;
    bool vfr, cfr_only;
    AVRational frame_rate, time_base;
    bool keep;
    std::int64_t ticks;
  } cases[] = {
      {"29.97 rational", {30000, 1001}, 29.97, {1, 90000}, false, false, {30000, 1001}, {1001, 30000}, false, 1},
      {"12.5 rational", {25, 2}, 12.5, {1, 1000}, false, false, {25, 2}, {2, 25}, false, 1},
      {"unreduced", {60, 2}, 30, {1, 1000}, false, false, {30, 1}, {1, 30}, false, 1},
      {"no rational, 29.97", {0, 0}, 29.97, {1, 1000}, false, false, {30, 1}, {1, 30}, false, 1},
      {"no rational, 23.976", {0, 1}, 23.976, {1, 1000}, false, false, {24, 1}, {1, 24}, false, 1},
      {"no rational, 12.5", {0, 0}, 12.5, {1, 1000}, false, false, {13, 1}, {1, 13}, false, 1},
      {"no rational, 0.3", {0, 0}, 0.3, {1, 1000}, false, false, {30, 1}, {1, 30}, false, 1},
      {"above 120", {1000, 1}, 30, {1, 1000}, false, false, {30, 1}, {1, 30}, false, 1},
      {"vfr", {30, 1}, 30, {1, 1000}, true, false, {30, 1}, {1, 1000}, true, 33},
      {"vfr 90k", {30000, 1001}, 29.97, {1, 90000}, true, false, {30000, 1001}, {1, 90000}, true, 3003},
      {"vfr into avi", {30, 1}, 30, {1, 1000}, true, true, {30, 1}, {1, 30}, false, 1},
      {"vfr, coarse tb", {30, 1}, 30, {1, 10}, true, false, {30, 1}, {1, 30}, false, 1},
      {"vfr, no tb", {30, 1}, 30, {0, 1}, true, false, {30, 1}, {1, 30}, false, 1},
  };
  for (const auto &c : cases) {
    // The base rate is passed as 0/1, that is none, so these cases exercise only the average rate.
    OutputTiming t = choose_output_timing(timing_params(c.avg, {0, 1}, c.fps, c.stream_tb, c.vfr), c.cfr_only);
    EXPECT_TRUE(same(t.frame_rate, c.frame_rate)) << c.what << ": " << t.frame_rate.num << "/" << t.frame_rate.den;
    EXPECT_TRUE(same(t.time_base, c.time_base)) << c.what << ": " << t.time_base.num << "/" << t.time_base.den;
    EXPECT_EQ(t.keep_timestamps, c.keep) << c.what;
    EXPECT_EQ(t.frame_ticks, c.ticks) << c.what;
  }
}

// A container of one rate gets slots as short as the shortest regular frame
// duration of a variable-rate input (its base rate), so that no two frames
// claim one slot; anything else keeps the average rate.
TEST(OutputRules, VariableRateIntoOneRateTakesTheBaseRate) {
  // The base rate is used only when all of these hold: the input is variable, the container holds
  // one rate, and the base rate is faster than the average and not above 120. For example, 30
  // beats 27, while 24, 1000 and 0/1 all leave 27.
  const struct {
    const char *what;
    AVRational avg, base;
    bool vfr, cfr_only;
    AVRational frame_rate;
    bool keep;
  } cases[] = {
      {"30 then 24 into avi", {27, 1}, {30, 1}, true, true, {30, 1}, false},
      {"30 then 24 into mkv", {27, 1}, {30, 1}, true, false, {27, 1}, true},
      {"constant rate", {25, 1}, {50, 1}, false, true, {25, 1}, false},
      {"base rate slower", {27, 1}, {24, 1}, true, true, {27, 1}, false},
      {"base rate unusable", {27, 1}, {1000, 1}, true, true, {27, 1}, false},
      {"no base rate", {27, 1}, {0, 1}, true, true, {27, 1}, false},
  };
  for (const auto &c : cases) {
    OutputTiming t =
        choose_output_timing(timing_params(c.avg, c.base, av_q2d(c.avg), {1, 1000}, c.vfr), c.cfr_only);
    EXPECT_TRUE(same(t.frame_rate, c.frame_rate)) << c.what << ": " << t.frame_rate.num << "/" << t.frame_rate.den;
    EXPECT_EQ(t.keep_timestamps, c.keep) << c.what;
    // Without kept timestamps the time base is a single slot, the inverse of the chosen rate, e.g.
    // 1/30 when the base rate 30 wins.
    if (!c.keep) {
      EXPECT_TRUE(same(t.time_base, av_inv_q(c.frame_rate))) << c.what;
    }
  }
}

TEST(OutputRules, RescaleConvertsTimestampsAndDuration) {
  PacketPtr p(av_packet_alloc());
  p->pts = 1;
  p->dts = AV_NOPTS_VALUE;
  p->duration = 1;
  // One tick of 1/30 s is 15360/30 = 512 ticks of 1/15360, for pts and duration alike; a dts with
  // no value stays without one.
  vs_rescale(p.get(), AVRational{1, 30}, AVRational{1, 15360});
  EXPECT_EQ(p->pts, 512);
  EXPECT_EQ(p->dts, AV_NOPTS_VALUE);
  EXPECT_EQ(p->duration, 512);

  p->pts = AV_NOPTS_VALUE;
  p->dts = 3003;
  p->duration = 0;
  // 3003/90000 s is exactly one 1001/30000 slot, so dts becomes 1. A missing pts stays missing and
  // a zero duration stays zero.
  vs_rescale(p.get(), AVRational{1, 90000}, AVRational{1001, 30000});
  EXPECT_EQ(p->pts, AV_NOPTS_VALUE);
  EXPECT_EQ(p->dts, 1);
  EXPECT_EQ(p->duration, 0);
}

TEST(OutputRules, SizeOfTheFile) {
  TempDir dir;
  write_file(dir.file("f"), std::string(1234, 'x'));
  // The second argument is returned when the file cannot be measured, as the missing file shows
  // with 7.
  EXPECT_EQ(output_size(dir.file("f").c_str(), 7), 1234);
  EXPECT_EQ(output_size(dir.file("missing").c_str(), 7), 7);
}

// ---------------------------------------------------------------- writing ---

std::unique_ptr<OutputJob> new_job() { return std::make_unique<OutputJob>(); }

OutputVideoParams cfr_params(AVRational rate) {
  // The time base is the inverse of the rate, so an input timestamp counts whole frames: at
  // 30000/1001 the time base is 1001/30000.
  OutputVideoParams v;
  v.width = kW;
  v.height = kH;
  v.avg_frame_rate = rate;
  v.fps = av_q2d(rate);
  v.time_base = av_inv_q(rate);
  v.variable_rate = false;
  return v;
}

// A moving gradient, different for every frame.
FramePtr make_frame() {
  FramePtr f(av_frame_alloc());
  f->format = AV_PIX_FMT_YUV420P;
  f->width = kW;
  f->height = kH;
  // av_frame_get_buffer with align 0 picks its own alignment, so linesize may exceed kW. That is
  // why paint and the noise writer index rows by linesize.
  if (av_frame_get_buffer(f.get(), 0) < 0) return nullptr;
  return f;
}

void paint(AVFrame *f, int k) {
  // The uint8_t casts wrap modulo 256. The luma shifts by 3 per frame and each chroma plane by 1,
  // so every frame index k gives different content.
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) f->data[0][y * f->linesize[0] + x] = static_cast<std::uint8_t>(x * 2 + y + k * 3);
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      f->data[1][y * f->linesize[1] + x] = static_cast<std::uint8_t>(128 + x - k);
      f->data[2][y * f->linesize[2] + x] = static_cast<std::uint8_t>(128 - y + k);
    }
}

// Encodes one frame per timestamp (the last one as the decoder's drained
// frame), finishes and closes the file the way the stabilize pass does.
void encode_all(Output *out, const std::vector<std::int64_t> &input_pts) {
  // One frame is reused for every timestamp; paint rewrites all of its visible pixels before each
  // write.
  FramePtr frame = make_frame();
  ASSERT_TRUE(frame);
  for (std::size_t k = 0; k < input_pts.size(); ++k) {
    paint(frame.get(), static_cast<int>(k));
    // Only the final timestamp goes through write_last_video_frame, the path for a decoder's
    // drained frame.
    if (k + 1 < input_pts.size())
      ASSERT_TRUE(out->write_video_frame(frame.get(), input_pts[k]));
    else
      ASSERT_TRUE(out->write_last_video_frame(frame.get(), input_pts[k]));
    // Checking after every frame stops the test at the first frame that leaves the output failed,
    // even when the write itself reported success.
    ASSERT_FALSE(out->failed());
  }
  // The order is finish, close_file, commit, and release only after the test's own frame reference
  // is dropped.
  out->finish();
  out->close_file();
  out->commit();
  frame.reset();
  out->release();
}

std::vector<std::int64_t> indices(int n) {
  // The timestamps are consecutive, one frame apart at a one-frame time base, and start at 1000 so
  // the first frame's time is not zero.
  std::vector<std::int64_t> v;
  for (int k = 0; k < n; ++k) v.push_back(1000 + k);
  return v;
}

// Counts FFmpeg's error messages while a file is read back.
int g_logged_errors = 0;
// While this callback is installed every FFmpeg message is swallowed. Only those at ERROR or more
// severe (the lower numbers) are counted.
void count_errors(void *, int level, const char *, va_list) {
  if (level <= AV_LOG_ERROR) ++g_logged_errors;
}

// opened stays false both when the file cannot be opened and when it has no video stream, so later
// fields are meaningful only when it is true.
struct ReadBack {
  bool opened = false;
  std::string format;
  std::string codec;
  int width = 0, height = 0;
  int frames = 0;
  int errors = 0;                   // refused packets, corrupt frames, logged errors
  AVRational time_base{0, 1};
  AVRational avg_frame_rate{0, 1};
  double duration = 0;              // the stream's, in seconds
  std::vector<double> seconds;      // frame timestamps relative to the first
};

ReadBack read_back(const std::string &path) {
  ReadBack rb;
  // The counter is reset and the callback installed before opening, so errors raised while probing
  // the file count too. Every return path restores the default callback.
  g_logged_errors = 0;
  av_log_set_callback(count_errors);
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) {
    av_log_set_callback(av_log_default_callback);
    return rb;
  }
  InputContextPtr in(raw);
  rb.opened = avformat_find_stream_info(in.get(), nullptr) >= 0;
  int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  // A file that opens but yields no stream info or no video stream is reported the same as one
  // that does not open.
  if (!rb.opened || vi < 0) {
    rb.opened = false;
    av_log_set_callback(av_log_default_callback);
    return rb;
  }
  AVStream *st = in->streams[vi];
  rb.format = in->iformat->name;
  rb.codec = avcodec_get_name(st->codecpar->codec_id);
  rb.width = st->codecpar->width;
  rb.height = st->codecpar->height;
  rb.time_base = st->time_base;
  rb.avg_frame_rate = st->avg_frame_rate;
  // The stream's own duration wins; otherwise the file's, which is in AV_TIME_BASE units, is
  // converted to seconds.
  if (st->duration != AV_NOPTS_VALUE)
    rb.duration = st->duration * av_q2d(st->time_base);
  else if (in->duration != AV_NOPTS_VALUE)
    rb.duration = in->duration / static_cast<double>(AV_TIME_BASE);  // Matroska keeps only the file's

  const AVCodec *dec = avcodec_find_decoder(st->codecpar->codec_id);
  CodecContextPtr ctx(avcodec_alloc_context3(dec));
  avcodec_parameters_to_context(ctx.get(), st->codecpar);
  // A decoder that fails to open still lets the packets be read; each one it refuses then adds an
  // error.
  if (avcodec_open2(ctx.get(), dec, nullptr) < 0) ++rb.errors;
  PacketPtr pkt(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  // Times are measured from the first decoded frame's best-effort timestamp, so a file's start
  // offset does not matter. A frame without a timestamp yields NaN, which fails any EXPECT_NEAR
  // made on it.
  std::int64_t first = AV_NOPTS_VALUE;
  auto take_frames = [&] {
    while (avcodec_receive_frame(ctx.get(), frame.get()) == 0) {
      ++rb.frames;
      if (frame->decode_error_flags != 0 || (frame->flags & AV_FRAME_FLAG_CORRUPT)) ++rb.errors;
      std::int64_t ts = frame->best_effort_timestamp;
      if (first == AV_NOPTS_VALUE) first = ts;
      rb.seconds.push_back(ts == AV_NOPTS_VALUE ? NAN : (ts - first) * av_q2d(st->time_base));
      av_frame_unref(frame.get());
    }
  };
  while (av_read_frame(in.get(), pkt.get()) >= 0) {
    // Packets of other streams are only unreferenced. After every packet, all frames that are
    // ready are taken.
    if (pkt->stream_index == vi && avcodec_send_packet(ctx.get(), pkt.get()) < 0) ++rb.errors;
    av_packet_unref(pkt.get());
    take_frames();
  }
  // The null packet starts draining, so frames the decoder held back for reordering come out as
  // well.
  avcodec_send_packet(ctx.get(), nullptr);
  take_frames();
  rb.errors += g_logged_errors;
  av_log_set_callback(av_log_default_callback);
  return rb;
}

TEST(OutputFile, EveryContainerOfTheTableGivesAPlayableFile) {
  TempDir dir;
  // With this directory present, "in.a.dir/out" is a file whose only dot lies in a directory name,
  // and it must come out as mp4.
  std::filesystem::create_directory(dir.file("in.a.dir"));
  const struct {
    const char *name, *demuxer;
  } cases[] = {
      {"out.mp4", "mov,mp4,m4a,3gp,3g2,mj2"}, {"out.m4v", "mov,mp4,m4a,3gp,3g2,mj2"},
      {"out.mov", "mov,mp4,m4a,3gp,3g2,mj2"}, {"out.mkv", "matroska,webm"},
      {"out.MKV", "matroska,webm"},           {"out.avi", "avi"},
      {"out.ts", "mpegts"},                   {"clip.tar.ts", "mpegts"},
      {"noextension", "mov,mp4,m4a,3gp,3g2,mj2"}, {"in.a.dir/out", "mov,mp4,m4a,3gp,3g2,mj2"},
  };
  const int n = 40;
  const AVRational rate{30000, 1001};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = dir.file(c.name);
    auto job = new_job();
    Output out;
    ASSERT_TRUE(open_output(&out, cfr_params(rate), path.c_str(), job.get())) << job->error.process;
    // libx264 is expected in every container, including avi and ts.
    EXPECT_STREQ(out.video().encoder()->codec->name, "libx264");
    ASSERT_NO_FATAL_FAILURE(encode_all(&out, indices(n)));
    // A run without trouble leaves the process-wide error text empty.
    EXPECT_STREQ(job->error.process, "");

    ReadBack rb = read_back(path);
    ASSERT_TRUE(rb.opened);
    EXPECT_EQ(rb.format, c.demuxer);
    EXPECT_EQ(rb.codec, "h264");
    EXPECT_EQ(rb.width, kW);
    EXPECT_EQ(rb.height, kH);
    EXPECT_EQ(rb.frames, n);
    EXPECT_EQ(rb.errors, 0);
    EXPECT_GT(rb.time_base.num, 0);
    EXPECT_GT(rb.time_base.den, 0);
    EXPECT_NEAR(av_q2d(rb.avg_frame_rate), 30000.0 / 1001, 0.01)
        << rb.avg_frame_rate.num << "/" << rb.avg_frame_rate.den;
    ASSERT_EQ(rb.seconds.size(), static_cast<std::size_t>(n));
    // Frame k must sit at k×1001/30000 s within 2 ms; frame 30, for example, sits at 1.001 s.
    for (int k = 0; k < n; ++k) EXPECT_NEAR(rb.seconds[k], k * 1001.0 / 30000, 0.002) << "frame " << k;
    EXPECT_GT(output_size(path.c_str(), 0), 1000);
  }
}

TEST(OutputFile, EncoderSettings) {
  TempDir dir;
  auto job = new_job();
  Output out;
  OutputVideoParams v = cfr_params(AVRational{25, 1});
  // 200000 is below the floor, so the bit rate below is expected at 500000, as in the BitRate
  // table.
  v.container_bit_rate = 200000;
  ASSERT_TRUE(open_output(&out, v, dir.file("s.mkv").c_str(), job.get())) << job->error.process;
  const AVCodecContext *enc = out.video().encoder();
  EXPECT_EQ(enc->pix_fmt, AV_PIX_FMT_YUV420P);
  EXPECT_EQ(enc->gop_size, 30);
  EXPECT_EQ(enc->max_b_frames, 0);
  EXPECT_EQ(enc->profile, FF_PROFILE_H264_MAIN);
  EXPECT_EQ(enc->bit_rate, 500000);
  // Matroska wants the codec header in extradata, hence the global-header flag.
  EXPECT_TRUE(enc->flags & AV_CODEC_FLAG_GLOBAL_HEADER);
  EXPECT_TRUE(same(enc->time_base, AVRational{1, 25}));
  // The video stream is created first, so it takes index 0.
  EXPECT_EQ(out.video().stream()->index, 0);
  // No frame is written. The trailer, close_file and release must still run, and release must
  // leave both encoder and muxer context null.
  out.write_trailer();
  out.close_file();
  out.release();
  EXPECT_EQ(out.video().encoder(), nullptr);
  EXPECT_EQ(out.muxer().context(), nullptr);
}

// The encoder is opened from its settings and nothing else: the library's
// defaults, and a record a job's options changed.
TEST(OutputFile, TheEncoderIsOpenedFromItsSettings) {
  TempDir dir;
  const Container &mkv = *container_by_extension("mkv");
  // The settings derived for mkv at 25 fps are one case; a copy with every encoder field changed
  // is the other.
  VideoTrackSettings defaults = video_track_settings(cfr_params(AVRational{25, 1}), mkv);
  VideoTrackSettings changed = defaults;
  changed.encoder.preset = "veryfast";
  changed.encoder.rate_control = RateControl::kConstantQuality;
  changed.encoder.quality = 18;
  changed.encoder.gop_size = 12;
  changed.encoder.max_b_frames = 2;
  changed.encoder.profile = FF_PROFILE_H264_HIGH;
  const struct {
    const char *what;
    const VideoTrackSettings *settings;
    const char *preset;
    double crf;  // x264's -1: none, the bit rate rules
    std::int64_t bit_rate;
    int gop, b_frames, profile;
  } cases[] = {
      {"defaults", &defaults, "fast", -1, 500000, 30, 0, FF_PROFILE_H264_MAIN},
      {"changed", &changed, "veryfast", 18, 0, 12, 2, FF_PROFILE_H264_HIGH},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    auto job = new_job();
    Output out;
    // Output::open takes the settings record directly rather than deriving it from params. Both
    // cases write the same file name, in turn.
    ASSERT_TRUE(out.open(dir.file("s.mkv").c_str(), mkv, *c.settings, &job->error, &job->control))
        << job->error.process;
    const AVCodecContext *enc = out.video().encoder();
    std::uint8_t *preset = nullptr;
    // av_opt_get hands back an allocated string, hence the av_free after the comparison.
    ASSERT_GE(av_opt_get(enc->priv_data, "preset", 0, &preset), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(preset), c.preset);
    av_free(preset);
    double crf = 0;
    ASSERT_GE(av_opt_get_double(enc->priv_data, "crf", 0, &crf), 0);
    // An exact comparison: the defaults must report x264's -1 and the changed record 18.
    EXPECT_EQ(crf, c.crf);
    EXPECT_EQ(enc->bit_rate, c.bit_rate);
    EXPECT_EQ(enc->gop_size, c.gop);
    EXPECT_EQ(enc->max_b_frames, c.b_frames);
    EXPECT_EQ(enc->profile, c.profile);
    out.write_trailer();
  }
}

namespace {

// Writes the clip's video (painted again) and its audio stream copied into
// `path`; `alter` may change each audio packet before it is handed over (its
// argument counts them from 0). Returns the number of video frames written.
int copy_audio_beside_video(const std::string &clip, const std::string &path,
                            const std::function<void(AVPacket *, int)> &alter) {
  AVFormatContext *raw = nullptr;
  EXPECT_EQ(avformat_open_input(&raw, clip.c_str(), nullptr, nullptr), 0);
  // Expectations are recorded, then -1 is returned so that the caller's ASSERT_GT(k, 0) stops the
  // test.
  if (raw == nullptr) return -1;
  InputContextPtr input(raw);
  EXPECT_GE(avformat_find_stream_info(raw, nullptr), 0);
  int audio = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  int video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (audio < 0 || video < 0) return -1;

  auto job = new_job();
  Output out;
  // The track is added before open_output so that its stream exists when the header is written. It
  // is given the input's audio stream and its video stream.
  out.add_track(std::make_unique<CopiedTrack>(raw->streams[audio], raw->streams[video]));
  if (!open_output(&out, cfr_params(AVRational{30, 1}), path.c_str(), job.get())) return -1;
  EXPECT_EQ(out.muxer().context()->nb_streams, 2u);
  FramePtr frame = make_frame();
  PacketPtr packet(av_packet_alloc());
  int k = 0, audio_packets = 0;
  // Packets are handled in file order. Video packets are not decoded: each one is replaced by a
  // painted frame whose timestamp is its count k at the 1/30 time base.
  while (av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == video) {
      paint(frame.get(), k);
      EXPECT_TRUE(out.write_video_frame(frame.get(), k++));
    } else {
      // alter sees the count before the increment, so the first audio packet is 0.
      if (alter) alter(packet.get(), audio_packets++);
      out.write_packet(packet.get());
    }
    av_packet_unref(packet.get());
  }
  out.finish();
  EXPECT_TRUE(out.close_file());
  EXPECT_EQ(out.commit(), CommitResult::Done);
  out.release();
  return k;
}

// PCM at 48 kHz in Matroska, so the samples can be compared packet for packet after the copy.
std::string pcm_clip() {
  ClipSpec clip_spec = small_clip(15);
  clip_spec.audio_codec = "pcm";
  clip_spec.audio_rate = 48000;
  return make_clip("copied_track.mkv", clip_spec);
}

}  // namespace

// A stream copied from the input keeps its codec and every packet, beside
// the encoded video.
TEST(OutputFile, ACopiedTrackKeepsItsPackets) {
  const std::string clip = pcm_clip();
  TempDir dir;
  const std::string path = dir.file("copied.mkv");
  const int k = copy_audio_beside_video(clip, path, nullptr);
  ASSERT_GT(k, 0);

  AudioReadback in = read_audio(clip), copied = read_audio(path);
  // Video is stream 0, so the copied audio comes second.
  EXPECT_EQ(copied.audio_index, 1);
  EXPECT_EQ(copied.codec, in.codec);
  EXPECT_EQ(copied.sample_rate, 48000);
  EXPECT_EQ(copied.packets, in.packets);
  EXPECT_EQ(copied.samples, in.samples);
  EXPECT_EQ(copied.decode_errors, 0);
  // Every painted frame must decode back beside the copied audio.
  EXPECT_EQ(read_back(path).frames, k);
}

// A damaged input whose audio steps back in time: the muxer would refuse
// that packet and fail the whole output; the packet is left out instead.
TEST(OutputFile, ACopiedPacketThatStepsBackIsLeftOut) {
  const std::string clip = pcm_clip();
  TempDir dir;
  const std::string path = dir.file("stepped_back.mkv");
  std::int64_t before = AV_NOPTS_VALUE;
  // before holds the previous packet's dts. Packet 3 is moved one tick before packet 2; packet 4
  // keeps its own, later, time.
  const int k = copy_audio_beside_video(clip, path, [&](AVPacket *packet, int n) {
    if (n == 3) packet->pts = packet->dts = before - 1;  // before the packet before it
    before = packet->dts;
  });
  ASSERT_GT(k, 0);
  AudioReadback in = read_audio(clip), copied = read_audio(path);
  // Exactly one packet is missing, and what remains still decodes without error.
  EXPECT_EQ(copied.packets, in.packets - 1);
  EXPECT_EQ(copied.decode_errors, 0);
  EXPECT_EQ(read_back(path).frames, k);
}

TEST(OutputFile, Mp4KeepsTheExactRate) {
  TempDir dir;
  std::string path = dir.file("rate.mp4");
  auto job = new_job();
  Output out;
  ASSERT_TRUE(open_output(&out, cfr_params(AVRational{30, 1}), path.c_str(), job.get())) << job->error.process;
  ASSERT_NO_FATAL_FAILURE(encode_all(&out, indices(60)));
  ReadBack rb = read_back(path);
  EXPECT_EQ(rb.frames, 60);
  // 60 frames at 30/1 must read back as exactly 30/1 and 2.0 s, with no rounding of the rate.
  EXPECT_TRUE(same(rb.avg_frame_rate, AVRational{30, 1})) << rb.avg_frame_rate.num << "/" << rb.avg_frame_rate.den;
  EXPECT_NEAR(rb.duration, 2.0, 1e-6);
}

TEST(OutputFile, ConstantRateOf12_5HasTheRightDuration) {
  TempDir dir;
  for (const char *name : {"slow.mp4", "slow.mkv", "slow.avi"}) {
    SCOPED_TRACE(name);
    std::string path = dir.file(name);
    auto job = new_job();
    Output out;
    ASSERT_TRUE(open_output(&out, cfr_params(AVRational{25, 2}), path.c_str(), job.get())) << job->error.process;
    ASSERT_NO_FATAL_FAILURE(encode_all(&out, indices(25)));
    ReadBack rb = read_back(path);
    EXPECT_EQ(rb.frames, 25);
    EXPECT_EQ(rb.errors, 0);
    EXPECT_NEAR(av_q2d(rb.avg_frame_rate), 12.5, 1e-6);
    // 25 frames at 25/2 last 25/12.5 = 2.0 s; the last frame starts at 24/12.5 = 1.92 s.
    EXPECT_NEAR(rb.duration, 2.0, 0.002);
    ASSERT_EQ(rb.seconds.size(), 25u);
    EXPECT_NEAR(rb.seconds[24], 24 / 12.5, 0.002);
  }
}

TEST(OutputFile, VariableRateKeepsTheTimestampsFromZero) {
  // Input timestamps in milliseconds: irregular spacing, one frame without a
  // timestamp (placed one frame after its predecessor) and one that goes
  // backwards (placed the same way, with the later frames keeping their
  // spacing from it).
  const std::int64_t N = AV_NOPTS_VALUE;
  // Traced at 30 fps: the missing time after 5250 becomes 0.250 + 0.033 = 0.283. 5566 follows 5600
  // and becomes 0.600 + 0.033 = 0.633. The later frames keep their spacing from 5566: 5640 lies 74
  // ms later, so it becomes 0.707, and 6000 becomes 1.067.
  const std::vector<std::int64_t> input = {5000, 5033, 5100, 5133, 5250, N,    5400, 5433,
                                           5500, 5600, 5566, 5640, 5700, 5900, 5933, 6000};
  const std::vector<double> expected = {0.000, 0.033, 0.100, 0.133, 0.250, 0.283, 0.400, 0.433,
                                        0.500, 0.600, 0.633, 0.707, 0.767, 0.967, 1.000, 1.067};
  TempDir dir;
  for (AVRational tb : {AVRational{1, 1000}, AVRational{1, 90000}}) {
    for (const char *name : {"vfr.mkv", "vfr.mp4", "vfr.ts", "vfr.mov"}) {
      SCOPED_TRACE(std::string(name) + " tb 1/" + std::to_string(tb.den));
      std::string path = dir.file(name);
      OutputVideoParams v = cfr_params(AVRational{30, 1});
      v.variable_rate = true;
      v.time_base = tb;
      std::vector<std::int64_t> ts;
      // The same milliseconds are rescaled into the time base under test, and the missing time
      // stays missing.
      for (std::int64_t t : input) ts.push_back(t == N ? N : av_rescale_q(t, AVRational{1, 1000}, tb));
      auto job = new_job();
      Output out;
      ASSERT_TRUE(open_output(&out, v, path.c_str(), job.get())) << job->error.process;
      EXPECT_TRUE(out.video().timing().keep_timestamps);
      Output *o = &out;
      FramePtr frame = make_frame();
      for (std::size_t k = 0; k < ts.size(); ++k) {
        paint(frame.get(), static_cast<int>(k));
        ASSERT_TRUE(o->write_video_frame(frame.get(), ts[k]));
        if (k == 0) {
          // The first frame's input timestamp is kept as the start, in the input time base.
          EXPECT_EQ(out.video().start_pts(), ts[0]);
        }
      }
      o->finish();
      o->close_file();
      o->commit();
      o->release();

      ReadBack rb = read_back(path);
      EXPECT_EQ(rb.errors, 0);
      ASSERT_EQ(rb.seconds.size(), expected.size());
      // Within one tick of the coarser of the two time bases (1 ms).
      for (std::size_t k = 0; k < expected.size(); ++k)
        EXPECT_NEAR(rb.seconds[k], expected[k], 0.0011) << "frame " << k;
    }
  }
}

// Constant rate: a frame takes the slot of its own time, rounded to whole
// frames from the first frame's, so a capture's dropped frames stay gaps in
// every container. A frame without a time, or whose slot is taken, goes to
// the next slot while the frames after it keep their own; a jump of hours
// is a broken timestamp and is closed up.
TEST(OutputFile, ConstantRateFramesTakeTheSlotsOfTheirTimes) {
  const std::int64_t N = AV_NOPTS_VALUE;
  // 15×3600×3 ticks at 1/15 s is three hours.
  const std::int64_t hours = 15 * 3600 * 3;
  struct Case {
    const char *name;
    AVRational time_base;
    std::vector<std::int64_t> input;
    std::vector<int> slots;
  } cases[] = {
      {"regular", {1, 15}, {7, 8, 9, 10, 11}, {0, 1, 2, 3, 4}},
      {"dropped frames", {1, 15}, {7, 8, 14, 15, 40, 41}, {0, 1, 7, 8, 33, 34}},
      {"no time, taken slot", {1, 15}, {7, N, 9, 9, 12, 13}, {0, 1, 2, 3, 5, 6}},
      {"fine time base", {1, 1000}, {500, 566, 900, 1040, 1100}, {0, 1, 6, 8, 9}},
      {"broken jump", {1, 15}, {0, 1, hours, hours + 1, hours + 3}, {0, 1, 2, 3, 5}},
  };
  TempDir dir;
  for (const Case &c : cases) {
    for (const char *name : {"cfr.mp4", "cfr.mkv", "cfr.avi"}) {
      SCOPED_TRACE(std::string(c.name) + " into " + name);
      std::string path = dir.file(name);
      OutputVideoParams v = cfr_params(AVRational{15, 1});
      v.time_base = c.time_base;
      auto job = new_job();
      Output out;
      ASSERT_TRUE(open_output(&out, v, path.c_str(), job.get())) << job->error.process;
      // A constant-rate input keeps no timestamps; it is placed into slots.
      EXPECT_FALSE(out.video().timing().keep_timestamps);
      ASSERT_NO_FATAL_FAILURE(encode_all(&out, c.input));
      ReadBack rb = read_back(path);
      EXPECT_EQ(rb.errors, 0);
      // One decoded frame for each input frame, however far apart their slots are.
      ASSERT_EQ(rb.seconds.size(), c.slots.size());
      for (std::size_t k = 0; k < c.slots.size(); ++k)
        EXPECT_NEAR(rb.seconds[k], c.slots[k] / 15.0, 1e-3) << "frame " << k;
    }
  }
}

// AVI holds one rate: each frame takes the slot nearest its own time, the
// next free one when that is taken, so the times stay within a frame.
TEST(OutputFile, VariableRateIntoAviTakesTheNearestFreeSlot) {
  TempDir dir;
  std::string path = dir.file("vfr.avi");
  OutputVideoParams v = cfr_params(AVRational{30, 1});
  v.variable_rate = true;
  v.time_base = AVRational{1, 1000};
  auto job = new_job();
  Output out;
  ASSERT_TRUE(open_output(&out, v, path.c_str(), job.get())) << job->error.process;
  // AVI holds one rate, so even a variable input loses its timestamps here.
  EXPECT_FALSE(out.video().timing().keep_timestamps);
  ASSERT_NO_FATAL_FAILURE(encode_all(&out, {0, 100, 110, 500, 501, 502, 900, 990, 1000, 1400}));
  ReadBack rb = read_back(path);
  EXPECT_EQ(rb.frames, 10);
  EXPECT_EQ(rb.errors, 0);
  ASSERT_EQ(rb.seconds.size(), 10u);
  // A slot is 33.3 ms: 110 ms is 3.3, but slot 3 is taken, so it gets 4. 501 and 502 find 15 and
  // 16 taken and get 16 and 17. 990 is 29.7, giving 30, and 1000 then gets 31.
  const int slots[] = {0, 3, 4, 15, 16, 17, 27, 30, 31, 42};
  for (int k = 0; k < 10; ++k) EXPECT_NEAR(rb.seconds[k], slots[k] / 30.0, 1e-6) << "frame " << k;
}

TEST(OutputFile, WebmCannotHoldH264) {
  TempDir dir;
  std::string path = dir.file("out.webm");
  auto job = new_job();
  Output out;
  EXPECT_FALSE(open_output(&out, cfr_params(AVRational{30, 1}), path.c_str(), job.get()));
  // The same text is set process-wide and for the job.
  EXPECT_STREQ(job->error.process, "write header failed");
  EXPECT_STREQ(job->error.job, "write header failed");
  EXPECT_TRUE(dir.names().empty());  // the file it had begun beside the path is gone
  // The failed header leaves no muxer context, encoder or packet behind.
  EXPECT_EQ(out.muxer().context(), nullptr);
  EXPECT_EQ(out.video().encoder(), nullptr);
  EXPECT_EQ(out.muxer().packet(), nullptr);
}

TEST(OutputFile, UnopenableOutputPath) {
  TempDir dir;
  write_file(dir.file("plain"), "x");
  // One parent directory is missing and the other is a regular file; both must fail with the same
  // message and leave nothing at the path.
  for (std::string path : {dir.file("missing/out.mp4"), dir.file("plain/out.mkv")}) {
    auto job = new_job();
    Output out;
    EXPECT_FALSE(open_output(&out, cfr_params(AVRational{30, 1}), path.c_str(), job.get()));
    std::string message = "cannot open output file " + path;
    EXPECT_EQ(std::string(job->error.process), message);
    EXPECT_EQ(std::string(job->error.job), message);
    EXPECT_FALSE(file_exists(path));
  }
}

TEST(OutputFile, AFailedOpenLeavesTheContextReusable) {
  TempDir dir;
  auto job = new_job();
  Output out;
  EXPECT_FALSE(open_output(&out, cfr_params(AVRational{30, 1}), dir.file("no/dir.mp4").c_str(), job.get()));
  std::string path = dir.file("second.mp4");
  // The same Output and job are reused after the failed open, and the second file must be
  // complete.
  ASSERT_TRUE(open_output(&out, cfr_params(AVRational{30, 1}), path.c_str(), job.get())) << job->error.process;
  ASSERT_NO_FATAL_FAILURE(encode_all(&out, indices(5)));
  EXPECT_EQ(read_back(path).frames, 5);
}

// The tracks beside the video are called at their places: the stream before
// the file is opened, the finish after every video packet is written and
// before the trailer, and the input packets of their own stream only.
struct HookLog {
  // add_stream checks this path to tell whether the file already existed when it was called.
  std::string path;
  std::vector<std::string> calls;
};

class LoggingTrack final : public OutputTrack {
 public:
  LoggingTrack(HookLog *log, const Output *out) : log_(log), out_(out) {}
  // 3 matches the stream_index of the packets written in the second half of the test.
  int input_index() const override { return 3; }
  void add_stream(Muxer &muxer) override {
    log_->calls.push_back(file_exists(log_->path) ? "add_stream after open" : "add_stream");
    EXPECT_NE(out_->video().stream(), nullptr);
    // The video stream already exists and is the only one, so tracks are added after the video.
    EXPECT_EQ(muxer.context()->nb_streams, 1u);
  }
  bool has_stream() const override { return true; }
  const char *start(ErrorCause *) override {
    log_->calls.push_back("start");
    return nullptr;
  }
  void write(Muxer &, const VideoClock &, const AVPacket *packet) override {
    log_->calls.push_back("packet " + std::to_string(packet->stream_index));
  }
  void finish(Muxer &muxer, const VideoClock &) override {
    // Drained: the encoder has nothing more to give.
    int r = avcodec_receive_packet(out_->video().encoder(), muxer.packet());
    // AVERROR_EOF only comes from an encoder that has been flushed and has given out every packet.
    log_->calls.push_back(r == AVERROR_EOF ? "flush" : "flush before video drained");
  }

 private:
  HookLog *log_;
  const Output *out_;
};

TEST(OutputFile, TracksAreCalledAtTheirPlaces) {
  TempDir dir;
  HookLog log;
  log.path = dir.file("hooks.mp4");
  auto job = new_job();
  Output out;
  out.add_track(std::make_unique<LoggingTrack>(&log, &out));
  ASSERT_TRUE(open_output(&out, cfr_params(AVRational{30, 1}), log.path.c_str(), job.get())) << job->error.process;
  ASSERT_NO_FATAL_FAILURE(encode_all(&out, indices(8)));
  // encode_all never calls start_tracks or write_packet, so only add_stream (before the file
  // existed) and the flush appear.
  EXPECT_EQ(log.calls, (std::vector<std::string>{"add_stream", "flush"}));
  EXPECT_EQ(read_back(log.path).frames, 8);

  // Before the first packet every track starts; a packet goes to the track
  // of its stream, or nowhere.
  log.calls.clear();
  log.path = dir.file("hooks2.mp4");
  // The expected log has one add_stream and one start, so only this newly added track is called;
  // the first one ended with the first file.
  out.add_track(std::make_unique<LoggingTrack>(&log, &out));
  ASSERT_TRUE(open_output(&out, cfr_params(AVRational{30, 1}), log.path.c_str(), job.get())) << job->error.process;
  ErrorCause cause = ErrorCause::None;
  EXPECT_EQ(out.start_tracks(&cause), nullptr);
  PacketPtr packet(av_packet_alloc());
  // Packets with index 1 belong to no track and must leave no entry.
  for (int index : {3, 1, 3}) {
    packet->stream_index = index;
    out.write_packet(packet.get());
  }
  EXPECT_EQ(log.calls, (std::vector<std::string>{"add_stream", "start", "packet 3", "packet 3"}));
}

TEST(OutputFile, FramesAfterTheEndAreRefused) {
  // An encoder that has been flushed refuses further frames: the loop is told
  // to stop and the error flag is set, without a message. The same for the
  // drained decoder's last frame.
  TempDir dir;
  for (bool last : {false, true}) {
    SCOPED_TRACE(last ? "last frame" : "loop frame");
    auto job = new_job();
    Output out;
    ASSERT_TRUE(open_output(&out, cfr_params(AVRational{30, 1}), dir.file("r.mkv").c_str(), job.get()));
    FramePtr frame = make_frame();
    paint(frame.get(), 0);
    ASSERT_TRUE(out.write_video_frame(frame.get(), 0));
    EXPECT_EQ(out.video().submitted(), 1);
    // The encoder is flushed directly, outside Output, so the next frame reaches an encoder that
    // is already closed to input.
    avcodec_send_frame(out.video().encoder(), nullptr);
    if (!last) {
      EXPECT_FALSE(out.write_video_frame(frame.get(), 1));
      EXPECT_TRUE(out.failed());
      // The refused frame is not counted as submitted.
      EXPECT_EQ(out.video().submitted(), 1);
    } else {
      EXPECT_FALSE(out.write_last_video_frame(frame.get(), 1));
      EXPECT_TRUE(out.failed());
    }
    EXPECT_STREQ(job->error.process, "");
    // Trailer, close and release still run on the failed output.
    out.write_trailer();
    out.close_file();
    out.release();
  }
}

}  // namespace

namespace {

TEST(OutputRules, ParamsOfARealConstantRateInput) {
  REQUIRE_SHARED_MEDIA(path, "Megamind.avi");
  AVFormatContext *raw = nullptr;
  ASSERT_EQ(avformat_open_input(&raw, path.c_str(), nullptr, nullptr), 0);
  InputContextPtr in(raw);
  ASSERT_GE(avformat_find_stream_info(in.get(), nullptr), 0);
  int vi = av_find_best_stream(in.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ASSERT_GE(vi, 0);
  const AVStream *st = in->streams[vi];
  // The fps passed in is the stream's own average rate.
  OutputVideoParams v = output_video_params(in.get(), st, av_q2d(st->avg_frame_rate));
  EXPECT_EQ(v.width, st->codecpar->width);
  EXPECT_EQ(v.height, st->codecpar->height);
  // The container bit rate is copied from the format context's.
  EXPECT_EQ(v.container_bit_rate, in->bit_rate);
  EXPECT_FALSE(v.variable_rate);
  OutputTiming t = choose_output_timing(v, false);
  EXPECT_FALSE(t.keep_timestamps);
  // A constant-rate input keeps its average rate exactly, as a rational number.
  EXPECT_TRUE(same(t.frame_rate, st->avg_frame_rate));
}

}  // namespace

namespace {

// A full disk, in a child whose files may not grow at all. The MPEG-TS
// muxer's header and the first small packets stay in the output's buffer,
// so the refusal only shows when the trailer flushes them; the process-wide
// text names the system's reason. Returns a bit per expectation that failed.
int write_to_full_disk(const std::string &path, bool cancel) {
  auto job = new_job();
  Output out;
  // The returned bits: 1 open, 2 a frame refused, 4 already failed, 8 finish reported success, 16
  // wrong text, 32 failed flag set, 64 close reported success.
  if (!open_output(&out, cfr_params(AVRational{30, 1}), path.c_str(), job.get())) return 1;
  FramePtr frame = make_frame();
  for (int k = 0; k < 3; ++k) {
    paint(frame.get(), k);
    if (!out.write_video_frame(frame.get(), k)) return 2;
  }
  if (out.failed()) return 4;
  // With cancellation requested before finish, the trailer error must leave no text.
  if (cancel) job->cancel_requested = 1;
  int failed = 0;
  // finish must return false, since the trailer's flush is the first write refused.
  if (out.finish()) failed |= 8;
  if (std::string(job->error.process) != (cancel ? "" : "write trailer failed: File too large")) failed |= 16;
  // The failed flag must stay clear: the trailer refusal shows in finish's result and the text,
  // not the flag that frame writes set.
  if (out.failed()) failed |= 32;
  if (out.close_file()) failed |= 64;
  out.release();
  return failed;
}

void trailer_on_full_disk(bool cancel) {
  TempDir dir;
  std::string path = dir.file("full.ts");
  // A limit of 0 lets the file exist but not grow; 0 back means every expectation held.
  EXPECT_EQ(run_with_file_size_limit(0, [&] { return write_to_full_disk(path, cancel); }), 0);
  EXPECT_TRUE(dir.names().empty());  // nothing stands at the path, no partial file beside it
}

TEST(OutputFile, AFailedTrailerIsReported) { trailer_on_full_disk(false); }
TEST(OutputFile, AFailedTrailerIsSilentWhenCancelled) { trailer_on_full_disk(true); }

}  // namespace

namespace {

// The returned bits: 1 open, 2 a write returned false, 4 never failed, 8 wrong text, 16 frames not
// all submitted, 32 close reported success.
int write_noise_to_full_disk(const std::string &path) {
  auto job = new_job();
  Output out;
  if (!open_output(&out, cfr_params(AVRational{30, 1}), path.c_str(), job.get())) return 1;
  // Noise does not compress: the output's buffer fills within a few frames.
  FramePtr frame = make_frame();
  std::uint32_t seed = 1;
  int k = 0;
  // At most 500 frames; the loop ends right after the first frame that leaves the output failed.
  for (; k < 500 && !out.failed(); ++k) {
    for (int p = 0; p < 3; ++p)
      for (int i = 0; i < frame->linesize[p] * (p == 0 ? kH : kH / 2); ++i) {
        // A fixed seed gives the same noise on every run. The top byte of each 32-bit step is
        // used, as it varies most.
        seed = seed * 1664525u + 1013904223u;
        frame->data[p][i] = static_cast<std::uint8_t>(seed >> 24);
      }
    // The write fails, but the loop is told to go on with its packet.
    if (!out.write_video_frame(frame.get(), k)) return 2;
  }
  int failed = 0;
  if (!out.failed()) failed |= 4;
  if (std::string(job->error.process) != "write frame failed: File too large") failed |= 8;
  // k counts every frame run through the loop, including the one whose write failed, so each must
  // have reached the encoder.
  if (out.video().submitted() != k) failed |= 16;
  out.write_trailer();
  // With the file unwritable, close_file must report failure.
  if (out.close_file()) failed |= 32;
  out.release();
  return failed;
}

TEST(OutputFile, AFailedWriteInTheLoopIsReported) {
  TempDir dir;
  std::string path = dir.file("full.ts");
  // A 20000-byte limit: the header fits, but the incompressible frames soon exceed it.
  EXPECT_EQ(run_with_file_size_limit(20000, [&] { return write_noise_to_full_disk(path); }), 0);
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
