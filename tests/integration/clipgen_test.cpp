// The clip generator: what it writes must read back as asked, and the motion
// it reports must be the motion in the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libavutil/pixdesc.h>
}

#include "clipgen/camera_path.h"
#include "clipgen/clipgen.h"
#include "support/media_readback.h"
#include "support/test_support.h"

namespace {

// The comma expression runs av_log_set_level during static initialisation, before any test, so
// FFmpeg prints only fatal messages; the 0 only gives the variable a value.
const int kQuiet = (av_log_set_level(AV_LOG_FATAL), 0);

// What a stream of a clip holds, found by decoding all of it.
struct StreamFacts {
  // Filled from the stream's codec parameters before decoding; take_frames uses it to choose
  // between counting audio samples and recording video frame times.
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0;
  int height = 0;
  int video_delay = 0;       // reorder depth: > 0 when B-frames are used
  // Copied from the stream as the demuxer reports it; only r_rate is checked, and only for clips
  // of more than two frames.
  AVRational avg_rate{0, 1};
  AVRational r_rate{0, 1};
  int decoded_format = -1;   // pixel or sample format of the decoded frames
  int sample_rate = 0;
  int channels = 0;
  long long frames = 0;      // decoded frames
  long long samples = 0;     // decoded audio samples
  // In the decoder's output order, so reordered B-frames arrive in presentation order.
  std::vector<double> times; // presentation times of decoded video frames, seconds
};

// error stays empty on success; read_clip sets it on the first failure, which ends the packet loop
// early.
struct ClipFacts {
  std::vector<StreamFacts> streams;
  // Luma planes of the first video stream's frames, width x height each.
  std::vector<std::vector<std::uint8_t>> luma;
  std::string error;
};

// Owns one codec context and frees it when it goes out of scope, so every early return from
// read_clip releases its decoders.
struct Decoder {
  AVCodecContext *context = nullptr;
  ~Decoder() { avcodec_free_context(&context); }
};

// Drains every frame the decoder has ready, stopping at the first negative return (more input
// needed, end of stream or error). It counts frames, keeps the format of the last frame, adds
// audio samples, and for video records each frame's time. When `luma` is given it also copies
// plane 0 into a tightly packed width x height buffer.
void take_frames(AVCodecContext *decoder, AVFrame *frame, AVStream *stream, StreamFacts &facts,
                 std::vector<std::vector<std::uint8_t>> *luma) {
  while (avcodec_receive_frame(decoder, frame) >= 0) {
    ++facts.frames;
    // Overwritten by each frame, so after decoding it holds the last frame's pixel or sample
    // format.
    facts.decoded_format = frame->format;
    if (facts.type == AVMEDIA_TYPE_AUDIO) facts.samples += frame->nb_samples;
    if (facts.type == AVMEDIA_TYPE_VIDEO) {
      // Timestamp in stream ticks times the time base; for example 3003 ticks at 1/90000 gives
      // 0.0334 s.
      facts.times.push_back(static_cast<double>(frame->best_effort_timestamp) * av_q2d(stream->time_base));
      if (luma) {
        std::vector<std::uint8_t> plane(static_cast<std::size_t>(frame->width) * frame->height);
        // Copied row by row because linesize can be larger than the width; it includes padding
        // that must not reach the packed plane.
        for (int y = 0; y < frame->height; ++y) {
          std::copy_n(frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0], frame->width,
                      plane.begin() + static_cast<std::ptrdiff_t>(y) * frame->width);
        }
        luma->push_back(std::move(plane));
      }
    }
    // Releases the frame's buffers so the same AVFrame can receive the next one.
    av_frame_unref(frame);
  }
}

// Opens the file, probes its streams, opens one decoder per stream, decodes every packet and then
// flushes each decoder. Facts, luma planes and any error come back together; a failed open returns
// before any stream is listed.
ClipFacts read_clip(const std::string &path) {
  ClipFacts clip;
  AVFormatContext *input = nullptr;
  if (avformat_open_input(&input, path.c_str(), nullptr, nullptr) < 0) {
    clip.error = "cannot open " + path;
    return clip;
  }
  if (avformat_find_stream_info(input, nullptr) < 0) {
    avformat_close_input(&input);
    clip.error = "no stream info";
    return clip;
  }
  // Indexed like input->streams, so a packet's stream_index selects its decoder and its
  // StreamFacts.
  std::vector<Decoder> decoders(input->nb_streams);
  int first_video = -1;
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    const AVStream *st = input->streams[i];
    StreamFacts facts;
    facts.type = st->codecpar->codec_type;
    facts.codec = st->codecpar->codec_id;
    facts.width = st->codecpar->width;
    facts.height = st->codecpar->height;
    facts.video_delay = st->codecpar->video_delay;
    facts.avg_rate = st->avg_frame_rate;
    facts.r_rate = st->r_frame_rate;
    facts.sample_rate = st->codecpar->sample_rate;
    facts.channels = st->codecpar->ch_layout.nb_channels;
    clip.streams.push_back(facts);
    // Only the first video stream in file order supplies luma planes; later video streams are
    // counted but not copied.
    if (facts.type == AVMEDIA_TYPE_VIDEO && first_video < 0) first_video = static_cast<int>(i);
    const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
    decoders[i].context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(decoders[i].context, st->codecpar);
    // Set before avcodec_open2, because the decoder reads its thread count when it opens.
    decoders[i].context->thread_count = 1;
    // A failure is recorded but the loop continues, so every stream still gets a context; the
    // packet loop then never starts.
    if (avcodec_open2(decoders[i].context, codec, nullptr) < 0) clip.error = "cannot open a decoder";
  }
  AVPacket *packet = av_packet_alloc();
  AVFrame *frame = av_frame_alloc();
  // Ends at end of file or a read error as well as on a recorded error.
  while (clip.error.empty() && av_read_frame(input, packet) >= 0) {
    int i = packet->stream_index;
    // A failed send records the error, yet the frames already in the decoder are still drained
    // before the loop stops.
    if (avcodec_send_packet(decoders[i].context, packet) < 0) clip.error = "decode error";
    take_frames(decoders[i].context, frame, input->streams[i], clip.streams[i], i == first_video ? &clip.luma : nullptr);
    av_packet_unref(packet);
  }
  // A null packet puts each decoder into draining mode. Decoders that hold frames back for
  // reordering then release them, so the last frames are counted too. This runs even after an
  // error.
  for (unsigned i = 0; i < input->nb_streams; ++i) {
    avcodec_send_packet(decoders[i].context, nullptr);
    take_frames(decoders[i].context, frame, input->streams[i], clip.streams[i],
                static_cast<int>(i) == first_video ? &clip.luma : nullptr);
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avformat_close_input(&input);
  return clip;
}

// A small, quick clip: 160x120 and 8 frames, with every other field left at ClipSpec's defaults.
ClipSpec small_spec(const TempDir &dir, const char *name) {
  ClipSpec clip_spec;
  clip_spec.out_path = dir.file(name);
  clip_spec.width = 160;
  clip_spec.height = 120;
  clip_spec.frames = 8;
  return clip_spec;
}

// Records a non-fatal failure that names the path and the generator's message, and returns the
// result so callers can skip a case or assert on it.
bool generate(const ClipSpec &clip_spec) {
  std::string error;
  bool ok = generate_clip(clip_spec, &error);
  EXPECT_TRUE(ok) << clip_spec.out_path << ": " << error;
  return ok;
}

// Bilinear sample of a luma plane; -1 outside.
double sample(const std::vector<std::uint8_t> &plane, int w, int h, double x, double y) {
  // -1 can never be a real luma value, so callers use it to tell that a point fell outside the
  // picture.
  if (x < 0 || y < 0 || x > w - 1 || y > h - 1) return -1;
  // The integer corner is clamped to w-2 and h-2 so that ix+1 and iy+1 stay inside. For w = 160
  // and x = 159, ix = 158 and ax = 1, which gives exactly the right-edge pixel.
  int ix = std::min(static_cast<int>(x), w - 2), iy = std::min(static_cast<int>(y), h - 2);
  double ax = x - ix, ay = y - iy;
  auto at = [&](int xx, int yy) { return static_cast<double>(plane[static_cast<std::size_t>(yy) * w + xx]); };
  // Interpolates along x on the upper and lower rows, then between them along y; for example 10
  // and 20 with ax = 0.25 give 12.5.
  double top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * ax;
  double bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * ax;
  return top + (bottom - top) * ay;
}

// Mean absolute difference between the current frame and the previous frame
// looked up where the motion (dx, dy, angle) says each pixel came from.
double prediction_error(const std::vector<std::uint8_t> &previous, const std::vector<std::uint8_t> &current, int w,
                        int h, double dx, double dy, double angle) {
  // Rotation is about the picture centre; for 160x120 that is (79.5, 59.5).
  double cx = (w - 1) * 0.5, cy = (h - 1) * 0.5, sum = 0;
  long long count = 0;
  // An 8-pixel border is left out, so pixels near the edges do not weigh on the mean.
  for (int y = 8; y < h - 8; ++y) {
    for (int x = 8; x < w - 8; ++x) {
      double px = x - cx, py = y - cy;
      // Rotates the pixel's offset from the centre by `angle`, then shifts it by (dx, dy). With
      // angle 0 and dx = 4 the pixel is looked up 4 to the right in the previous frame, as in the
      // fixed-step test.
      double qx = std::cos(angle) * px - std::sin(angle) * py + dx + cx;
      double qy = std::sin(angle) * px + std::cos(angle) * py + dy + cy;
      double v = sample(previous, w, h, qx, qy);
      // Points that map outside the previous frame are skipped rather than counted as errors.
      if (v < 0) continue;
      sum += std::fabs(v - current[static_cast<std::size_t>(y) * w + x]);
      ++count;
    }
  }
  // With no point sampled the error is huge, so such a motion can never look like a good
  // prediction.
  return count ? sum / static_cast<double>(count) : 1e9;
}

// ------------------------------------------------------------ video ---

TEST(ClipVideo, ReadsBackAsRequested) {
  TempDir dir;
  struct Case {
    const char *file;
    const char *codec;
    const char *pix_fmt;
    int fps_num, fps_den, frames, width, height;
    AVCodecID expect_codec;
    AVPixelFormat expect_format;
    bool b_frames;
  };
  // rgb24 input is expected to decode as planar GBRP. b_frames says whether the stream must report
  // a reorder delay.
  const Case cases[] = {
      {"h264.mp4", "h264", "yuv420p", 30, 1, 24, 320, 240, AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, true},
      {"nob.mkv", "h264-nob", "yuv420p", 30000, 1001, 10, 176, 144, AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, false},
      {"mpeg4.avi", "mpeg4", "yuv420p", 25, 2, 8, 160, 120, AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, false},
      {"h264_422.mov", "h264", "yuv422p", 24, 1, 6, 160, 120, AV_CODEC_ID_H264, AV_PIX_FMT_YUV422P, true},
      {"h264_444.ts", "h264", "yuv444p", 25, 1, 6, 160, 120, AV_CODEC_ID_H264, AV_PIX_FMT_YUV444P, true},
      {"rgb.mkv", "h264", "rgb24", 30, 1, 4, 160, 120, AV_CODEC_ID_H264, AV_PIX_FMT_GBRP, true},
      {"ffv1.mkv", "ffv1", "yuv420p", 30, 1, 4, 160, 120, AV_CODEC_ID_FFV1, AV_PIX_FMT_YUV420P, false},
      {"odd_444.mkv", "h264", "yuv444p", 30, 1, 4, 161, 121, AV_CODEC_ID_H264, AV_PIX_FMT_YUV444P, true},
      {"odd_420.avi", "mpeg4", "yuv420p", 30, 1, 3, 161, 121, AV_CODEC_ID_MPEG4, AV_PIX_FMT_YUV420P, false},
      {"one.mp4", "h264", "yuv420p", 30, 1, 1, 160, 120, AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, true},
      {"two.mp4", "h264", "yuv420p", 30, 1, 2, 160, 120, AV_CODEC_ID_H264, AV_PIX_FMT_YUV420P, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    // An encoder missing from this FFmpeg build skips the case with a printed note instead of
    // failing it.
    if (video_encoder_name(c.codec, c.pix_fmt).empty()) {
      std::printf("skipping %s: no encoder for %s/%s in this FFmpeg\n", c.file, c.codec, c.pix_fmt);
      continue;
    }
    ClipSpec clip_spec = small_spec(dir, c.file);
    clip_spec.video_codec = c.codec;
    clip_spec.pix_fmt = c.pix_fmt;
    clip_spec.fps_num = c.fps_num;
    clip_spec.fps_den = c.fps_den;
    clip_spec.frames = c.frames;
    clip_spec.width = c.width;
    clip_spec.height = c.height;
    // A little shake, so the frames differ and the encoder has real motion to code.
    clip_spec.shake = 2;
    if (!generate(clip_spec)) continue;
    ClipFacts clip = read_clip(clip_spec.out_path);
    ASSERT_EQ(clip.error, "");
    ASSERT_EQ(clip.streams.size(), 1u);
    const StreamFacts &v = clip.streams[0];
    EXPECT_EQ(v.type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(v.codec, c.expect_codec);
    EXPECT_EQ(v.width, c.width);
    EXPECT_EQ(v.height, c.height);
    EXPECT_EQ(v.frames, c.frames);
    // On failure the message shows the decoded format by name rather than as a number.
    EXPECT_EQ(v.decoded_format, c.expect_format) << av_get_pix_fmt_name(static_cast<AVPixelFormat>(v.decoded_format));
    EXPECT_EQ(v.video_delay > 0, c.b_frames);
    if (c.frames > 2) {
      EXPECT_EQ(av_cmp_q(v.r_rate, AVRational{c.fps_num, c.fps_den}), 0) << v.r_rate.num << "/" << v.r_rate.den;
    }
    ASSERT_EQ(v.times.size(), static_cast<std::size_t>(c.frames));
    for (int i = 0; i < c.frames; ++i) {
      // Frame i must lie i * fps_den / fps_num after the first frame; at 30000/1001, frame 3 lies
      // at 0.1001 s, within 1 ms.
      EXPECT_NEAR(v.times[i] - v.times[0], i * static_cast<double>(c.fps_den) / c.fps_num, 1e-3) << i;
    }
  }
}

TEST(ClipVideo, IrregularFrameTimesSurviveTheContainer) {
  TempDir dir;
  for (const char *file : {"vfr.mkv", "vfr.mp4"}) {
    SCOPED_TRACE(file);
    ClipSpec clip_spec = small_spec(dir, file);
    clip_spec.vfr = true;
    clip_spec.frames = 20;
    clip_spec.video_codec = "h264-nob";
    if (!generate(clip_spec)) continue;
    // The times the generator meant to give, compared below relative to the first frame because
    // containers may add a start offset.
    std::vector<double> expected = clip_frame_times(clip_spec);
    ClipFacts clip = read_clip(clip_spec.out_path);
    ASSERT_EQ(clip.error, "");
    ASSERT_EQ(clip.streams[0].times.size(), expected.size());
    double shortest = 1e9, longest = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      // mkv keeps milliseconds.
      EXPECT_NEAR(clip.streams[0].times[i] - clip.streams[0].times[0], expected[i] - expected[0], 1e-3) << i;
      if (i > 0) {
        double step = expected[i] - expected[i - 1];
        EXPECT_GT(step, 0.0);
        shortest = std::min(shortest, step);
        longest = std::max(longest, step);
      }
    }
    // Irregular means the longest gap is more than 1.5 times the shortest, not just jitter.
    EXPECT_GT(longest, shortest * 1.5) << "frame times should be irregular";
  }
}

TEST(ClipVideo, TextureHasNoFlatAreasAndBlackFramesAreFlat) {
  TempDir dir;
  ClipSpec clip_spec = small_spec(dir, "black.mkv");
  clip_spec.video_codec = "ffv1";
  clip_spec.frames = 4;
  // The first two frames are black; only frames 2 and 3 carry texture.
  clip_spec.black_frames = 2;
  clip_spec.shake = 3;
  ASSERT_TRUE(generate(clip_spec));
  ClipFacts clip = read_clip(clip_spec.out_path);
  ASSERT_EQ(clip.luma.size(), 4u);
  for (int f = 0; f < 4; ++f) {
    const std::vector<std::uint8_t> &luma = clip.luma[f];
    auto [lo, hi] = std::minmax_element(luma.begin(), luma.end());
    // A black frame must be perfectly flat: its smallest luma equals its largest.
    if (f < 2) {
      EXPECT_EQ(*lo, *hi) << "frame " << f << " should be flat";
      continue;
    }
    // Every 16x16 block has real contrast, so block matching can lock on.
    int weakest = 255;
    // Only whole 16x16 blocks are checked: for 160x120 that is 10 x 7 blocks, and rows 112 to 119
    // are left out.
    for (int by = 0; by + 16 <= clip_spec.height; by += 16) {
      for (int bx = 0; bx + 16 <= clip_spec.width; bx += 16) {
        int bmin = 255, bmax = 0;
        for (int y = by; y < by + 16; ++y) {
          for (int x = bx; x < bx + 16; ++x) {
            int v = luma[static_cast<std::size_t>(y) * clip_spec.width + x];
            bmin = std::min(bmin, v);
            bmax = std::max(bmax, v);
          }
        }
        weakest = std::min(weakest, bmax - bmin);
      }
    }
    // The block with the smallest luma range still needs a range of at least 40 levels.
    EXPECT_GE(weakest, 40) << "frame " << f;
  }
}

// ------------------------------------------------------------ audio ---

TEST(ClipAudio, CodecsRatesAndLayoutsReadBack) {
  TempDir dir;
  struct Case {
    const char *file;
    const char *codec;
    int rate;
    const char *layout;
    AVCodecID expect_codec;
    int channels;
  };
  // The "pcm" codec name is expected to come back as 16-bit little-endian PCM.
  const Case cases[] = {
      {"aac.mp4", "aac", 48000, "stereo", AV_CODEC_ID_AAC, 2},
      {"mp3.avi", "mp3", 44100, "mono", AV_CODEC_ID_MP3, 1},
      {"ac3.ts", "ac3", 48000, "5.1", AV_CODEC_ID_AC3, 6},
      {"opus.mkv", "opus", 48000, "stereo", AV_CODEC_ID_OPUS, 2},
      {"pcm.mov", "pcm", 22050, "mono", AV_CODEC_ID_PCM_S16LE, 1},
      {"aac51.mkv", "aac", 44100, "5.1", AV_CODEC_ID_AAC, 6},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.file);
    if (audio_encoder_name(c.codec).empty()) {
      std::printf("skipping %s: no %s encoder in this FFmpeg\n", c.file, c.codec);
      continue;
    }
    ClipSpec clip_spec = small_spec(dir, c.file);
    clip_spec.frames = 15;  // half a second
    clip_spec.audio_codec = c.codec;
    clip_spec.audio_rate = c.rate;
    clip_spec.audio_layout = c.layout;
    if (!generate(clip_spec)) continue;
    ClipFacts clip = read_clip(clip_spec.out_path);
    ASSERT_EQ(clip.error, "");
    ASSERT_EQ(clip.streams.size(), 2u);
    EXPECT_EQ(clip.streams[0].type, AVMEDIA_TYPE_VIDEO);
    EXPECT_EQ(clip.streams[0].frames, 15);
    const StreamFacts &a = clip.streams[1];
    EXPECT_EQ(a.type, AVMEDIA_TYPE_AUDIO);
    EXPECT_EQ(a.codec, c.expect_codec);
    EXPECT_EQ(a.sample_rate, c.rate);
    EXPECT_EQ(a.channels, c.channels);
    // Half a second of tone; encoders may add priming and pad the last frame.
    EXPECT_GE(a.samples, c.rate / 2 - 1);
    EXPECT_LE(a.samples, c.rate / 2 + 3 * 1152);
  }
}

TEST(ClipAudio, ToneStartsWhereTheDelaySays) {
  TempDir dir;
  // A negative delay starts the tone before the first video frame; both containers must keep the
  // sign.
  for (double delay : {0.0, 0.25, -0.2}) {
    for (const char *file : {"delay.mov", "delay.mkv"}) {
      SCOPED_TRACE(std::string(file) + " " + std::to_string(delay));
      ClipSpec clip_spec = small_spec(dir, file);
      clip_spec.frames = 15;
      clip_spec.audio_codec = "pcm";
      clip_spec.audio_delay = delay;
      ASSERT_TRUE(generate(clip_spec));
      AudioReadback a = read_audio(clip_spec.out_path);
      // PCM has no encoder priming, so the first sound marks the delay itself.
      ASSERT_EQ(a.codec, "pcm_s16le");
      // The tone rises from 0 within a few samples; Matroska rounds to milliseconds.
      EXPECT_NEAR(a.first_sound_time - a.video_start, delay, 0.002);
    }
  }
}

TEST(ClipAudio, AudioOnlyFile) {
  TempDir dir;
  ClipSpec clip_spec = small_spec(dir, "tone.m4a");
  // With video off the generator must still write a valid audio-only file.
  clip_spec.video = false;
  clip_spec.audio_codec = "aac";
  ASSERT_TRUE(generate(clip_spec));
  ClipFacts clip = read_clip(clip_spec.out_path);
  ASSERT_EQ(clip.streams.size(), 1u);
  EXPECT_EQ(clip.streams[0].type, AVMEDIA_TYPE_AUDIO);
  EXPECT_GT(clip.streams[0].samples, 0);
}

// ---------------------------------------------------------- streams ---

TEST(ClipStreams, ChosenOrder) {
  TempDir dir;
  ClipSpec clip_spec = small_spec(dir, "order.mp4");
  clip_spec.width = 320;
  clip_spec.height = 240;
  clip_spec.audio_codec = "aac";
  // Audio first and a second video stream give three streams: audio, the 320x240 video, then a
  // 160x120 video.
  clip_spec.audio_first = true;
  clip_spec.two_video = true;
  ASSERT_TRUE(generate(clip_spec));
  ClipFacts clip = read_clip(clip_spec.out_path);
  ASSERT_EQ(clip.error, "");
  ASSERT_EQ(clip.streams.size(), 3u);
  EXPECT_EQ(clip.streams[0].type, AVMEDIA_TYPE_AUDIO);
  EXPECT_EQ(clip.streams[1].type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(clip.streams[1].width, 320);
  EXPECT_EQ(clip.streams[2].type, AVMEDIA_TYPE_VIDEO);
  // The second video keeps 160x120 whatever width and height the spec asks.
  EXPECT_EQ(clip.streams[2].width, 160);
  EXPECT_EQ(clip.streams[2].height, 120);
  EXPECT_EQ(clip.streams[1].frames, clip_spec.frames);
  EXPECT_EQ(clip.streams[2].frames, clip_spec.frames);

  // The same spec with both flags off, so width stays 320; the default order is video then audio.
  clip_spec.audio_first = false;
  clip_spec.two_video = false;
  clip_spec.out_path = dir.file("default_order.mp4");
  ASSERT_TRUE(generate(clip_spec));
  clip = read_clip(clip_spec.out_path);
  ASSERT_EQ(clip.streams.size(), 2u);
  EXPECT_EQ(clip.streams[0].type, AVMEDIA_TYPE_VIDEO);
  EXPECT_EQ(clip.streams[1].type, AVMEDIA_TYPE_AUDIO);
}

TEST(ClipStreams, Mp4IndexAtTheEndUnlessFaststart) {
  TempDir dir;
  for (bool faststart : {false, true}) {
    ClipSpec clip_spec = small_spec(dir, faststart ? "fast.mp4" : "slow.mp4");
    clip_spec.faststart = faststart;
    ASSERT_TRUE(generate(clip_spec));
    std::string bytes = read_file(clip_spec.out_path);
    // The box names are found as raw bytes; with faststart the index box must come before the
    // media data.
    EXPECT_EQ(bytes.find("moov") < bytes.find("mdat"), faststart);
  }
}

TEST(ClipStreams, RateControlOptionsReachTheEncoder) {
  // The benchmark clip uses --preset fast --bitrate 8000000; x264 records
  // its settings in the stream.
  TempDir dir;
  ClipSpec clip_spec = small_spec(dir, "abr.mp4");
  clip_spec.preset = "fast";
  clip_spec.bitrate = 800000;
  ASSERT_TRUE(generate(clip_spec));
  std::string bytes = read_file(clip_spec.out_path);
  EXPECT_NE(bytes.find("rc=abr"), std::string::npos);
  // 800000 bit/s is recorded in kbit/s, as 800; the trailing space keeps the search from matching
  // 8000 or 800000.
  EXPECT_NE(bytes.find("bitrate=800 "), std::string::npos);
  EXPECT_NE(bytes.find("subme=6"), std::string::npos);  // what "fast" sets
}

// ----------------------------------------------------------- motion ---

TEST(ClipMotionCsv, OneRowPerFrameMatchingTheMotionApplied) {
  TempDir dir;
  ClipSpec clip_spec = small_spec(dir, "shaky.mp4");
  clip_spec.frames = 12;
  clip_spec.shake = 5;
  clip_spec.motion_csv = dir.file("shaky.csv");
  ASSERT_TRUE(generate(clip_spec));
  // The header is exactly 18 characters, including its newline.
  EXPECT_EQ(read_file(clip_spec.motion_csv).substr(0, 18), "frame,dx,dy,angle\n");
  std::vector<ClipMotion> rows = read_motion_csv(clip_spec.motion_csv);
  std::vector<ClipMotion> applied = clip_motion(clip_spec);
  ASSERT_EQ(rows.size(), 12u);
  ASSERT_EQ(applied.size(), 12u);
  // Frame 0 has no previous frame, so its motion row is zero.
  EXPECT_EQ(rows[0].dx, 0.0);
  EXPECT_EQ(rows[0].dy, 0.0);
  EXPECT_EQ(rows[0].angle, 0.0);
  bool moved = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].frame, static_cast<int>(i));
    EXPECT_EQ(rows[i].dx, applied[i].dx);  // the CSV round-trips exactly
    EXPECT_EQ(rows[i].dy, applied[i].dy);
    EXPECT_EQ(rows[i].angle, applied[i].angle);
    // At least one frame must move by more than half a pixel, and every angle must stay under 0.05
    // rad.
    moved = moved || std::fabs(rows[i].dx) > 0.5;
    EXPECT_LT(std::fabs(rows[i].angle), 0.05);
  }
  EXPECT_TRUE(moved);
}

TEST(ClipMotionCsv, SameSeedSameMotionOtherSeedOtherMotion) {
  ClipSpec clip_spec;
  clip_spec.frames = 30;
  clip_spec.shake = 6;
  clip_spec.seed = 7;
  // clip_motion computes motion without writing a clip, so seeds can be compared cheaply.
  std::vector<ClipMotion> a = clip_motion(clip_spec), b = clip_motion(clip_spec);
  clip_spec.seed = 8;
  std::vector<ClipMotion> c = clip_motion(clip_spec);
  ASSERT_EQ(a.size(), 30u);
  int differ = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].dx, b[i].dx);
    EXPECT_EQ(a[i].dy, b[i].dy);
    EXPECT_EQ(a[i].angle, b[i].angle);
    differ += a[i].dx != c[i].dx;
  }
  // More than 25 of the 30 dx values must differ under seed 8.
  EXPECT_GT(differ, 25);
}

TEST(ClipMotionCsv, StillAndFixedStep) {
  ClipSpec still;
  still.frames = 5;
  // A default spec has no shake, so every row is zero.
  for (const ClipMotion &m : clip_motion(still)) {
    EXPECT_EQ(m.dx, 0.0);
    EXPECT_EQ(m.dy, 0.0);
    EXPECT_EQ(m.angle, 0.0);
  }
  ClipSpec step;
  step.frames = 5;
  step.step_dx = 4;
  step.step_dy = -2;
  std::vector<ClipMotion> rows = clip_motion(step);
  // Row 0 is not checked here; from row 1 on, every frame moves by exactly the fixed step.
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].dx, 4.0);
    EXPECT_EQ(rows[i].dy, -2.0);
    EXPECT_EQ(rows[i].angle, 0.0);
  }
}

TEST(ClipMotionCsv, MalformedCsvReadsAsEmpty) {
  TempDir dir;
  // A missing file, a wrong header, or a single non-numeric field in any row all give an empty
  // result, not a partial one.
  EXPECT_TRUE(read_motion_csv(dir.file("missing.csv")).empty());
  write_file(dir.file("bad_header.csv"), "f,x,y,a\n0,0,0,0\n");
  EXPECT_TRUE(read_motion_csv(dir.file("bad_header.csv")).empty());
  write_file(dir.file("bad_row.csv"), "frame,dx,dy,angle\n0,0,0,0\n1,2,three,0\n");
  EXPECT_TRUE(read_motion_csv(dir.file("bad_row.csv")).empty());
}

TEST(ClipMotionPictures, FixedStepMovesTheContentLeftAndUpByTheStep) {
  // Lossless: a step of (4, 2) camera pixels means the current frame at
  // (x, y) shows exactly what the previous frame showed at (x + 4, y + 2).
  TempDir dir;
  ClipSpec clip_spec = small_spec(dir, "step.mkv");
  // FFV1 is lossless, so pixels can be compared exactly.
  clip_spec.video_codec = "ffv1";
  clip_spec.frames = 3;
  clip_spec.step_dx = 4;
  clip_spec.step_dy = 2;
  ASSERT_TRUE(generate(clip_spec));
  ClipFacts clip = read_clip(clip_spec.out_path);
  ASSERT_EQ(clip.luma.size(), 3u);
  int w = clip_spec.width, h = clip_spec.height, mismatches = 0;
  // The bounds keep (x + 4, y + 2) inside the previous frame.
  for (int y = 0; y + 2 < h; ++y) {
    for (int x = 0; x + 4 < w; ++x) {
      mismatches += clip.luma[1][static_cast<std::size_t>(y) * w + x] !=
                    clip.luma[0][static_cast<std::size_t>(y + 2) * w + x + 4];
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(ClipMotionPictures, CsvMotionMapsEachFrameOntoThePreviousOne) {
  // With shake and turn, the reported (dx, dy, angle) predicts the current
  // frame from the previous one; the opposite signs do not.
  TempDir dir;
  ClipSpec clip_spec = small_spec(dir, "shake.mkv");
  clip_spec.video_codec = "ffv1";
  clip_spec.frames = 5;
  clip_spec.shake = 4;
  clip_spec.shake_angle = 0.03;
  ASSERT_TRUE(generate(clip_spec));
  ClipFacts clip = read_clip(clip_spec.out_path);
  std::vector<ClipMotion> motion = clip_motion(clip_spec);
  ASSERT_EQ(clip.luma.size(), 5u);
  // Frame 0 has no predecessor, so prediction starts at frame 1.
  for (int i = 1; i < 5; ++i) {
    SCOPED_TRACE(i);
    const ClipMotion &m = motion[i];
    double right = prediction_error(clip.luma[i - 1], clip.luma[i], clip_spec.width, clip_spec.height, m.dx, m.dy, m.angle);
    double wrong_shift =
        prediction_error(clip.luma[i - 1], clip.luma[i], clip_spec.width, clip_spec.height, -m.dx, -m.dy, m.angle);
    double wrong_turn =
        prediction_error(clip.luma[i - 1], clip.luma[i], clip_spec.width, clip_spec.height, m.dx, m.dy, -m.angle);
    // The right motion predicts to within 1.5 levels on average. Flipping the shift must be at
    // least 5 times worse, and flipping the turn at least 4 times worse.
    EXPECT_LT(right, 1.5);
    EXPECT_GT(wrong_shift, 5 * right);
    EXPECT_GT(wrong_turn, 4 * right);
  }
}

// ----------------------------------------------------- shake parts ---

// RMS about the mean of one component of a series.
double rms_about_mean(const std::vector<double> &values) {
  double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  double sum = 0.0;
  for (double v : values) sum += (v - mean) * (v - mean);
  return std::sqrt(sum / static_cast<double>(values.size()));
}

TEST(ClipShakeParts, EachPartHasItsSizeAndNoOtherAxis) {
  // Long clips, so the sample RMS lies close to the asked one.
  struct Case {
    const char *what;
    double wander, tremor, turns;
    double x_rms;      // of the pose (tremor) or of its step per frame (wander)
    double turn_deg;   // of the angle
  };
  const Case cases[] = {
      {"tremor", 0.0, 2.5, 0.0, 2.5, 0.0},
      {"turns", 0.0, 0.0, 0.8, 0.0, 0.8},
      {"wander", 0.6, 0.0, 0.0, 0.6, 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClipSpec clip_spec;
    // 6000 frames keep the sample RMS within the 12% tolerance used below.
    clip_spec.frames = 6000;
    clip_spec.wander = c.wander;
    clip_spec.tremor = c.tremor;
    clip_spec.turns = c.turns;
    std::vector<CameraPose> poses = camera_path(clip_spec);
    std::vector<double> x, y, angle_deg;
    for (std::size_t i = 1; i < poses.size(); ++i) {
      // The wander's size is its speed: compare the steps.
      x.push_back(c.wander > 0 ? poses[i].x - poses[i - 1].x : poses[i].x);
      y.push_back(c.wander > 0 ? poses[i].y - poses[i - 1].y : poses[i].y);
      angle_deg.push_back(poses[i].angle * 180.0 / 3.141592653589793);
    }
    // When a case asks 0 for an axis, the tolerance is 0 too, so that axis must be exactly
    // constant; this is the "no other axis" of the test name.
    EXPECT_NEAR(rms_about_mean(x), c.x_rms, 0.12 * c.x_rms);
    EXPECT_NEAR(rms_about_mean(y), c.x_rms, 0.12 * c.x_rms);
    EXPECT_NEAR(rms_about_mean(angle_deg), c.turn_deg, 0.12 * c.turn_deg);
  }
  // The wander is slow: it changes its speed little from frame to frame,
  // the tremor changes its place a lot.
  ClipSpec wander;
  wander.frames = 2000;
  wander.wander = 1.0;
  std::vector<CameraPose> w = camera_path(wander);
  std::vector<double> speed_change;
  // The second difference is the change in speed from one frame to the next; for wander 1.0 it
  // must stay under 0.35 px RMS.
  for (std::size_t i = 2; i < w.size(); ++i) speed_change.push_back(w[i].x - 2 * w[i - 1].x + w[i - 2].x);
  EXPECT_LT(rms_about_mean(speed_change), 0.35);
}

TEST(ClipShakeParts, EachPartFollowsItsOwnSeedAndAddsToTheShake) {
  ClipSpec base;
  base.frames = 50;
  base.shake = 3.0;
  base.wander = 0.5;
  base.tremor = 2.0;
  base.turns = 0.5;
  const std::vector<CameraPose> a = camera_path(base);
  ClipSpec other_tremor = base;
  other_tremor.tremor_seed = 99;
  ClipSpec other_turns = base;
  other_turns.turn_seed = 99;
  ClipSpec other_wander = base;
  other_wander.wander_seed = 99;
  const std::vector<CameraPose> t = camera_path(other_tremor), r = camera_path(other_turns),
                                w = camera_path(other_wander);
  // Without the parts, the shake of `seed` alone, as before.
  ClipSpec shake_only = base;
  // Zeroing the three parts leaves only the `seed`-driven shake; `turns_only` then isolates the
  // turn part.
  shake_only.wander = shake_only.tremor = shake_only.turns = 0.0;
  const std::vector<CameraPose> s = camera_path(shake_only);
  ClipSpec turns_only = shake_only;
  turns_only.shake = 0.0;
  turns_only.turns = 0.5;
  const std::vector<CameraPose> turn = camera_path(turns_only);
  int x_moved = 0, angle_moved = 0;
  for (int i = 0; i < 50; ++i) {
    // Each seed moves only its own axis: tremor and wander seeds leave the angle alone, and the
    // turn seed leaves x alone.
    EXPECT_EQ(t[i].angle, a[i].angle) << "another tremor seed turns the camera otherwise, frame " << i;
    EXPECT_EQ(w[i].angle, a[i].angle) << i;
    EXPECT_EQ(r[i].x, a[i].x) << "another turn seed moves the camera otherwise, frame " << i;
    // Counts frames where both the tremor seed and the wander seed changed x; more than 45 of 50
    // must.
    x_moved += t[i].x != a[i].x && w[i].x != a[i].x;
    angle_moved += r[i].angle != a[i].angle;
    // The angle is the shake's angle plus the turn part's, to rounding.
    EXPECT_NEAR(a[i].angle, s[i].angle + turn[i].angle, 1e-15) << i;
  }
  EXPECT_GT(x_moved, 45);
  EXPECT_EQ(angle_moved, 50);
}

// ---------------------------------------------------------- content ---

// A still camera, lossless, so every difference is the content's.
ClipSpec content_spec(const TempDir &dir, const char *name) {
  ClipSpec clip_spec = small_spec(dir, name);
  clip_spec.video_codec = "ffv1";
  clip_spec.frames = 9;
  return clip_spec;
}

TEST(ClipContent, MovingObjectCoversAQuarterAndCrossesThePicture) {
  TempDir dir;
  ClipSpec plain_spec = content_spec(dir, "plain.mkv");
  ClipSpec object_spec = content_spec(dir, "object.mkv");
  object_spec.object = ClipSpec::ObjectMotion::Cross;
  ASSERT_TRUE(generate(plain_spec));
  ASSERT_TRUE(generate(object_spec));
  ClipFacts plain = read_clip(plain_spec.out_path), object = read_clip(object_spec.out_path);
  ASSERT_EQ(object.luma.size(), 9u);
  const int w = 160, h = 120;
  for (int f = 0; f < 9; ++f) {
    SCOPED_TRACE(f);
    // The object's centre, in pixels from the left edge: from 0 to w.
    const double centre = f / 8.0 * w - 0.5;
    int inside = 0, inside_changed = 0, outside_changed = 0;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The object is 80x60, a quarter of the picture's area. ex and ey are distances past its
        // edges, negative inside.
        const double ex = std::fabs(x - centre) - w / 4.0, ey = std::fabs(y - (h - 1) / 2.0) - h / 4.0;
        const bool changed = object.luma[f][y * w + x] != plain.luma[f][y * w + x];
        // Pixels within 1 pixel of the object's edge are counted as neither inside nor outside, so
        // edge blending is tolerated.
        if (ex < -1 && ey < -1) {
          ++inside;
          inside_changed += changed;
        } else if (ex > 1 || ey > 1) {
          outside_changed += changed;
        }
      }
    }
    EXPECT_EQ(outside_changed, 0);
    // More than 80% of the inside pixels must actually differ from the plain clip.
    EXPECT_GT(inside_changed, inside * 8 / 10);
    // Half of it in view at the ends, all of it in the middle.
    const int quarter = w * h / 4;
    // At the first and last frames about 2400 pixels lie inside and in the middle frame about
    // 4800, each within 480; other frames compare `inside` with itself.
    EXPECT_NEAR(inside, f == 0 || f == 8 ? quarter / 2 : f == 4 ? quarter : inside, quarter / 10);
  }
}

TEST(ClipContent, CutChangesTheSceneFromItsFrameOn) {
  TempDir dir;
  ClipSpec plain_spec = content_spec(dir, "plain.mkv");
  ClipSpec cut_spec = content_spec(dir, "cut.mkv");
  cut_spec.cut_frame = 4;
  cut_spec.motion_csv = dir.file("cut.csv");
  // Both clips share the shake, so before the cut their frames are identical byte for byte.
  plain_spec.shake = cut_spec.shake = 3.0;
  ASSERT_TRUE(generate(plain_spec));
  ASSERT_TRUE(generate(cut_spec));
  ClipFacts plain = read_clip(plain_spec.out_path), cut = read_clip(cut_spec.out_path);
  ASSERT_EQ(cut.luma.size(), 9u);
  for (int f = 0; f < 9; ++f) {
    double diff = 0.0;
    for (std::size_t i = 0; i < cut.luma[f].size(); ++i) diff += std::abs(cut.luma[f][i] - plain.luma[f][i]);
    diff /= static_cast<double>(cut.luma[f].size());
    if (f < 4) {
      EXPECT_EQ(diff, 0.0) << f;
    } else {
      // From the cut on, the mean absolute luma difference must exceed 20 levels.
      EXPECT_GT(diff, 20.0) << f;
    }
  }
  // The motion written is the camera's, across the cut too.
  std::vector<ClipMotion> rows = read_motion_csv(cut_spec.motion_csv), camera = clip_motion(plain_spec);
  ASSERT_EQ(rows.size(), camera.size());
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i].dx, camera[i].dx) << i;
}

TEST(ClipContent, FadeGoesToBlackAndBack) {
  // A fade over frames 2 .. 6: contrast 2/3, 1/3, 0, 1/3, 2/3 of the
  // picture's, to video black (luma 16, chroma 128).
  TempDir dir;
  ClipSpec plain_spec = content_spec(dir, "plain.mkv");
  ClipSpec fade_spec = content_spec(dir, "fade.mkv");
  fade_spec.fade_start = 2;
  fade_spec.fade_frames = 5;
  ASSERT_TRUE(generate(plain_spec));
  ASSERT_TRUE(generate(fade_spec));
  ClipFacts plain = read_clip(plain_spec.out_path), fade = read_clip(fade_spec.out_path);
  ASSERT_EQ(fade.luma.size(), 9u);
  const double gain[9] = {1, 1, 2.0 / 3, 1.0 / 3, 0, 1.0 / 3, 2.0 / 3, 1, 1};
  for (int f = 0; f < 9; ++f) {
    SCOPED_TRACE(f);
    int worst = 0;
    for (std::size_t i = 0; i < fade.luma[f].size(); ++i) {
      // The fade applies to the exact sample, the plain frame holds it rounded.
      const double want = 16.0 + (plain.luma[f][i] - 16.0) * gain[f];
      // The small epsilon keeps a difference of exactly 1 plus rounding noise from counting as 2;
      // for example 0.6 and 1.0 both count as 1.
      worst = std::max(worst, static_cast<int>(std::ceil(std::fabs(fade.luma[f][i] - want) - 1e-9)));
    }
    EXPECT_LE(worst, 1);
  }
  // At gain 0, frame 4 must be uniformly video black.
  auto [lo, hi] = std::minmax_element(fade.luma[4].begin(), fade.luma[4].end());
  EXPECT_EQ(*lo, 16);
  EXPECT_EQ(*hi, 16);
}

// ---------------------------------------------------- determinism ---

TEST(ClipDeterminism, SameSpecSameBytes) {
  TempDir dir;
  for (const char *ext : {".mp4", ".mkv"}) {
    SCOPED_TRACE(ext);
    // The empty name is replaced below; each pass writes a, b and c under new paths.
    ClipSpec clip_spec = small_spec(dir, "");
    clip_spec.shake = 4;
    clip_spec.audio_codec = "aac";
    clip_spec.out_path = dir.file(std::string("a") + ext);
    ASSERT_TRUE(generate(clip_spec));
    std::string first = read_file(clip_spec.out_path);
    clip_spec.out_path = dir.file(std::string("b") + ext);
    ASSERT_TRUE(generate(clip_spec));
    EXPECT_FALSE(first.empty());
    // Different output paths, same spec: the bytes must match, so nothing path-dependent enters
    // the file.
    EXPECT_TRUE(first == read_file(clip_spec.out_path));
    clip_spec.seed = 2;
    clip_spec.out_path = dir.file(std::string("c") + ext);
    ASSERT_TRUE(generate(clip_spec));
    // Changing only the seed must change the bytes.
    EXPECT_FALSE(first == read_file(clip_spec.out_path));
  }
}

// --------------------------------------------------------- failures ---

TEST(ClipFailures, ReportedWithoutLeavingAFile) {
  TempDir dir;
  write_file(dir.file("plain_file"), "x");
  struct Case {
    const char *what;
    const char *file;
    // The capture-free lambdas in the table convert to this plain function pointer.
    void (*edit)(ClipSpec &);
  };
  const Case cases[] = {
      {"unknown container", "clip.nosuchext", [](ClipSpec &) {}},
      {"missing directory", "nowhere/clip.mp4", [](ClipSpec &) {}},
      {"path through a file", "plain_file/clip.mp4", [](ClipSpec &) {}},
      {"unknown video codec", "clip.mp4", [](ClipSpec &s) { s.video_codec = "nosuchcodec"; }},
      {"pixel format the codec lacks", "clip.mp4", [](ClipSpec &s) { s.video_codec = "mpeg4", s.pix_fmt = "yuv444p"; }},
      {"unknown pixel format", "clip.mp4", [](ClipSpec &s) { s.pix_fmt = "nosuchformat"; }},
      {"unknown chroma location", "clip.mp4", [](ClipSpec &s) { s.chroma_location = "nowhere"; }},
      {"odd 4:2:0 width for x264", "clip.mp4", [](ClipSpec &s) { s.width = 161; }},
      {"odd 4:2:2 width for x264", "clip.mp4", [](ClipSpec &s) { s.width = 161, s.pix_fmt = "yuv422p"; }},
      {"unknown audio codec", "clip.mp4", [](ClipSpec &s) { s.audio_codec = "nosuchcodec"; }},
      {"rate the audio codec lacks", "clip.mp4", [](ClipSpec &s) { s.audio_codec = "ac3", s.audio_rate = 22050; }},
      {"unknown layout", "clip.mp4", [](ClipSpec &s) { s.audio_codec = "aac", s.audio_layout = "nosuchlayout"; }},
      {"no video and no audio", "clip.mp4", [](ClipSpec &s) { s.video = false; }},
      {"no frames", "clip.mp4", [](ClipSpec &s) { s.frames = 0; }},
      {"zero frame rate", "clip.mp4", [](ClipSpec &s) { s.fps_num = 0; }},
      {"negative tremor", "clip.mp4", [](ClipSpec &s) { s.tremor = -1; }},
      {"wander not a number", "clip.mp4", [](ClipSpec &s) { s.wander = std::nan(""); }},
      {"negative cut frame", "clip.mp4", [](ClipSpec &s) { s.cut_frame = -3; }},
      {"negative fade length", "clip.mp4", [](ClipSpec &s) { s.fade_frames = -1; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ClipSpec clip_spec = small_spec(dir, c.file);
    c.edit(clip_spec);
    std::string error;
    EXPECT_FALSE(generate_clip(clip_spec, &error));
    EXPECT_FALSE(error.empty());
    // A missing file is checked only for cases where the directory exists; the path cases could
    // not have created one.
    if (std::string(c.file) == "clip.mp4") {
      EXPECT_FALSE(file_exists(clip_spec.out_path));
    }
  }
  // A failed attempt to write beneath a plain file must leave that file's contents intact.
  EXPECT_EQ(read_file(dir.file("plain_file")), "x");
  // A default spec has no output path, and generation must fail even with no error string to fill.
  EXPECT_FALSE(generate_clip(ClipSpec{}, nullptr)) << "no output path";
}

}  // namespace
