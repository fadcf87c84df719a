// Outputs deeper than 8 bits, HDR carried, and the encoding options: what
// FFmpeg reads back from the files a stabilization writes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include "media/ffmpeg_holders.h"
#include "support/clips.h"
#include "support/media_readback.h"
#include "support/stream_facts.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

// A still ten-bit picture, 256 x 64, whose rows are a ramp of 128
// consecutive levels (400 .. 527, two columns each): kept at 8 bits, they
// fall into 32 levels. Lossless (FFV1), 12 frames.
std::string ramp_clip(const std::string &path) {
  // Returns an empty string on any setup failure, which the test's ASSERT_FALSE catches; on
  // success it returns `path` itself, so the caller gets the clip's name and a success flag from
  // one value.
  const AVCodec *codec = avcodec_find_encoder_by_name("ffv1");
  AVFormatContext *raw = nullptr;
  if (codec == nullptr || avformat_alloc_output_context2(&raw, nullptr, "matroska", path.c_str()) < 0) return "";
  // The deleter closes the file only when `pb` is set, so the early returns before avio_open free
  // the context without touching an unopened handle.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext *)> out(raw, [](AVFormatContext *c) {
    if (c->pb) avio_closep(&c->pb);
    avformat_free_context(c);
  });
  CodecContextPtr enc(avcodec_alloc_context3(codec));
  enc->width = 256;
  enc->height = 64;
  enc->pix_fmt = AV_PIX_FMT_YUV420P10;
  enc->time_base = {1, 25};
  // Matroska takes the codec's header from extradata, and this flag asks the encoder to place it
  // there so that avcodec_parameters_from_context below can copy it into the stream.
  enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (avcodec_open2(enc.get(), codec, nullptr) < 0) return "";
  AVStream *st = avformat_new_stream(raw, nullptr);
  // This must follow avcodec_open2, since extradata is filled in only once the encoder is open.
  avcodec_parameters_from_context(st->codecpar, enc.get());
  // The muxer may change the stream's time base when the header is written; `drain` reads
  // `st->time_base` at write time and rescales each packet into it.
  st->time_base = enc->time_base;
  if (avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE) < 0 || avformat_write_header(raw, nullptr) < 0) return "";
  FramePtr frame(av_frame_alloc());
  frame->format = enc->pix_fmt;
  frame->width = enc->width;
  frame->height = enc->height;
  av_frame_get_buffer(frame.get(), 0);
  // In 4:2:0 the chroma planes are half the size in each direction (128 x 32). Chroma stays at
  // 512, the neutral value at 10 bits, and luma is 400 + x / 2, so x = 0..255 gives the 128 levels
  // 400..527, two columns each.
  for (int plane = 0; plane < 3; ++plane) {
    int w = plane ? 128 : 256, h = plane ? 32 : 64;
    for (int y = 0; y < h; ++y) {
      // Ten-bit samples sit in 16-bit words, and `linesize` counts bytes, so the row offset is
      // taken in bytes before the cast.
      auto *row = reinterpret_cast<std::uint16_t *>(frame->data[plane] + y * frame->linesize[plane]);
      for (int x = 0; x < w; ++x) row[x] = static_cast<std::uint16_t>(plane ? 512 : 400 + x / 2);
    }
  }
  PacketPtr packet(av_packet_alloc());
  // This pulls every packet the encoder has ready and stops at the first non-zero return, which
  // means either "needs more input" or end of stream.
  auto drain = [&] {
    while (avcodec_receive_packet(enc.get(), packet.get()) == 0) {
      av_packet_rescale_ts(packet.get(), enc->time_base, st->time_base);
      packet->stream_index = 0;
      av_interleaved_write_frame(raw, packet.get());
    }
  };
  // The same picture is sent 12 times with pts 0..11, giving a still clip one 1/25 s tick per
  // frame.
  for (int i = 0; i < 12; ++i) {
    frame->pts = i;
    avcodec_send_frame(enc.get(), frame.get());
    drain();
  }
  // A null frame flushes the encoder, and the final drain writes the packets it held back before
  // the trailer closes the file.
  avcodec_send_frame(enc.get(), nullptr);
  drain();
  av_write_trailer(raw);
  return path;
}

// Distinct luma values along the middle row of the first frame.
int distinct_levels(const std::string &path) {
  std::set<int> levels;
  bool first = true;
  for_each_video_frame(path, [&](const AVFrame *f) {
    // for_each_video_frame visits every frame, so this flag keeps only the first.
    if (!first) return;
    first = false;
    const std::uint8_t *row = f->data[0] + (f->height / 2) * f->linesize[0];
    // The depth from the pixel format decides whether samples are read as 16-bit words or as
    // bytes.
    bool deep = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f->format))->comp[0].depth > 8;
    // The last column is left out; on the ramp, x = 0..254 still reaches 400 + 254 / 2 = 527, so
    // all 128 levels are counted.
    for (int x = 0; x < f->width - 1; ++x)
      levels.insert(deep ? reinterpret_cast<const std::uint16_t *>(row)[x] : row[x]);
  });
  return static_cast<int>(levels.size());
}

// `ok` holds the return of the stabilization, or 0 if analysis failed; `error` holds the library's
// last error text.
struct Job {
  int ok = 0;
  std::string error;
};

// Analysis and stabilization of `input` into `output` with `options` (the
// stabilization's, without the braces).
Job stabilize(const std::string &input, const std::string &output, const std::string &options) {
  Job j;
  const char *json = nullptr;
  // Analysis runs before stabilization; if it fails, the job stops with `ok` still 0.
  if (!videostabilizer_analyze(input.c_str(), nullptr, &json)) {
    j.error = videostabilizer_last_error();
    return j;
  }
  std::string text = "{" + options + "}";
  j.ok = videostabilizer_stabilize(input.c_str(), output.c_str(), text.c_str(), &json);
  j.error = videostabilizer_last_error();
  return j;
}

TEST(DeepOutput, ATenBitRampKeepsItsLevels) {
  TempDir dir;
  const std::string ramp = ramp_clip(dir.file("ramp.mkv"));
  ASSERT_FALSE(ramp.empty());
  // This checks the source itself first, so a later shortfall points at the output rather than at
  // the ramp.
  ASSERT_EQ(distinct_levels(ramp), 128);
  const std::string deep = dir.file("deep.mkv");
  Job j = stabilize(ramp, deep,
                    "\"sharpen\":false,\"bit_depth\":10,\"codec\":\"hevc\",\"crf\":4,\"preset\":\"ultrafast\"");
  ASSERT_EQ(j.ok, 1) << j.error;
  EXPECT_EQ(read_stream_facts(deep).pix_fmt, "yuv420p10le");
  // A near-lossless 10-bit HEVC encode must keep at least 96 of the 128 levels.
  EXPECT_GE(distinct_levels(deep), 96);
  // The library's default output is 8-bit, and bands.
  const std::string flat = dir.file("flat.mkv");
  j = stabilize(ramp, flat, "\"sharpen\":false,\"crf\":4");
  ASSERT_EQ(j.ok, 1) << j.error;
  EXPECT_EQ(read_stream_facts(flat).pix_fmt, "yuv420p");
  // At 8 bits every four 10-bit levels collapse into one, giving 128 / 4 = 32 levels; 40 leaves
  // room for coding noise.
  EXPECT_LE(distinct_levels(flat), 40);
}

const ClipHdrValues &kHdr = kClipHdr;

// A ten-bit HEVC clip tagged BT.2020 with `transfer`, the mastering display
// and light level in its container and its SEI.
ClipSpec hdr_clip(const char *transfer) {
  ClipSpec c = small_clip(12);
  c.video_codec = "hevc";
  c.pix_fmt = "yuv420p10le";
  c.transfer = transfer;
  c.hdr_side_data = true;
  c.hdr_sei = true;
  c.shake = 3;
  return c;
}

void expect_hdr10_display(const StreamFacts &f) {
  ASSERT_TRUE(f.has_display);
  // Primaries and white point are in units of 1/50000 and luminance in units of 1/10000, as in the
  // HEVC mastering-display SEI; av_cmp_q compares the values as ratios, so a different denominator
  // for the same value still matches.
  EXPECT_EQ(av_cmp_q(f.display.display_primaries[0][0], AVRational{kHdr.red[0], 50000}), 0);
  EXPECT_EQ(av_cmp_q(f.display.display_primaries[1][1], AVRational{kHdr.green[1], 50000}), 0);
  EXPECT_EQ(av_cmp_q(f.display.white_point[0], AVRational{kHdr.white[0], 50000}), 0);
  EXPECT_EQ(av_cmp_q(f.display.max_luminance, AVRational{static_cast<int>(kHdr.max_luminance), 10000}), 0);
  EXPECT_EQ(av_cmp_q(f.display.min_luminance, AVRational{static_cast<int>(kHdr.min_luminance), 10000}), 0);
  ASSERT_TRUE(f.has_light);
  EXPECT_EQ(f.light.MaxCLL, kHdr.max_cll);
  EXPECT_EQ(f.light.MaxFALL, kHdr.max_fall);
}

TEST(DeepOutput, Hdr10KeepsItsDepthTagsDisplayAndLightLevel) {
  const std::string clip = make_clip("hdr10.mp4", hdr_clip("pq"));
  for (const char *name : {"out.mp4", "out.mkv", "out.mov"}) {
    SCOPED_TRACE(name);
    TempDir dir;
    Job j = stabilize(clip, dir.file(name), "\"bit_depth\":\"source\",\"codec\":\"hevc\",\"preset\":\"ultrafast\"");
    ASSERT_EQ(j.ok, 1) << j.error;
    StreamFacts f = read_stream_facts(dir.file(name));
    EXPECT_EQ(f.codec, "hevc");
    EXPECT_EQ(f.pix_fmt, "yuv420p10le");
    EXPECT_EQ(f.primaries, AVCOL_PRI_BT2020);
    EXPECT_EQ(f.transfer, AVCOL_TRC_SMPTE2084);
    EXPECT_EQ(f.matrix, AVCOL_SPC_BT2020_NCL);
    expect_hdr10_display(f);
    EXPECT_TRUE(f.frame_has_display) << "the bitstream's SEI";
    EXPECT_TRUE(f.frame_has_light);
    // Matroska names codecs by its own codec ID rather than a four-character tag, so the hvc1 tag
    // is checked only for MP4 and MOV.
    if (std::strcmp(name, "out.mkv") != 0) {
      EXPECT_EQ(f.codec_tag, MKTAG('h', 'v', 'c', '1'));
    }
  }
}

// H.264 High 10 carries the SEI too (FFmpeg's H.264 decoder does not export
// it, so the bitstream's headers are read).
TEST(DeepOutput, TenBitH264CarriesTheMasteringDisplayInItsSei) {
  const std::string clip = make_clip("hdr10.mp4", hdr_clip("pq"));
  TempDir dir;
  Job j = stabilize(clip, dir.file("out.mp4"), "\"bit_depth\":10,\"preset\":\"ultrafast\"");
  ASSERT_EQ(j.ok, 1) << j.error;
  StreamFacts f = read_stream_facts(dir.file("out.mp4"));
  EXPECT_EQ(f.codec, "h264");
  EXPECT_EQ(f.pix_fmt, "yuv420p10le");
  expect_hdr10_display(f);
  // The display and light-level values are looked for by their field names, and by the maximum
  // luminance's number, in the text of the traced headers.
  std::string trace = trace_headers(dir.file("out.mp4"), 2);
  EXPECT_NE(trace.find("max_display_mastering_luminance"), std::string::npos) << trace.substr(0, 2000);
  EXPECT_NE(trace.find(std::to_string(kHdr.max_luminance)), std::string::npos);
  EXPECT_NE(trace.find("max_content_light_level"), std::string::npos);
}

TEST(DeepOutput, HlgFromAPhoneKeepsItsTransferAndTurn) {
  ClipSpec recipe = hdr_clip("hlg");
  // Without mastering metadata in either place, the output must not gain any: `has_display` is
  // expected false below.
  recipe.hdr_side_data = false;
  recipe.hdr_sei = false;
  recipe.rotation = 90;
  const std::string clip = make_clip("hlg.mp4", recipe);
  TempDir dir;
  Job j = stabilize(clip, dir.file("out.mp4"), "\"bit_depth\":\"source\",\"codec\":\"auto\",\"preset\":\"ultrafast\"");
  ASSERT_EQ(j.ok, 1) << j.error;
  StreamFacts f = read_stream_facts(dir.file("out.mp4"));
  EXPECT_EQ(f.codec, "hevc");
  EXPECT_EQ(f.pix_fmt, "yuv420p10le");
  EXPECT_EQ(f.transfer, AVCOL_TRC_ARIB_STD_B67);
  EXPECT_EQ(f.primaries, AVCOL_PRI_BT2020);
  StreamFacts in = read_stream_facts(clip);
  ASSERT_TRUE(in.has_rotation);
  EXPECT_TRUE(f.has_rotation);
  // The 90-degree turn must come through unchanged, compared against what is read back from the
  // input rather than against the recipe.
  EXPECT_EQ(f.rotation, in.rotation);
  EXPECT_FALSE(f.has_display);
}

// Each option changes what it names, and only that.
TEST(EncodingOptions, EachTakesEffect) {
  ClipSpec recipe = small_clip(24);
  recipe.width = 320;
  recipe.height = 240;
  recipe.shake = 4;
  const std::string clip = make_clip("options.mp4", recipe);
  TempDir dir;
  auto run = [&](const std::string &name, const std::string &options) {
    Job j = stabilize(clip, dir.file(name), options);
    EXPECT_EQ(j.ok, 1) << options << ": " << j.error;
    return read_stream_facts(dir.file(name));
  };
  StreamFacts fine = run("crf18.mp4", "\"crf\":18");
  StreamFacts coarse = run("crf30.mp4", "\"crf\":30");
  // CRF 18 against CRF 30 on the same clip must give a file more than 1.5 times larger.
  EXPECT_GT(fine.size_bytes, coarse.size_bytes * 3 / 2);
  StreamFacts high = run("high.mp4", "\"bitrate\":3000000");
  StreamFacts low = run("low.mp4", "\"bitrate\":150000");
  // The requested bitrates differ twentyfold, and at least a fourfold difference in size is
  // required.
  EXPECT_GT(high.size_bytes, low.size_bytes * 4) << "the library's clamp to 0.5 .. 10 Mb/s is not applied";
  // x264 writes its settings into the stream: the preset shows in them.
  std::string fast = read_file(dir.file("crf18.mp4"));
  run("slow.mp4", "\"crf\":18,\"preset\":\"slow\"");
  std::string slow = read_file(dir.file("slow.mp4"));
  run("ultra.mp4", "\"crf\":18,\"preset\":\"ultrafast\"");
  std::string ultra = read_file(dir.file("ultra.mp4"));
  // x264 writes its settings as text into the stream; `subme` differs between the three presets,
  // so finding it in the raw file tells which preset ran.
  EXPECT_NE(ultra.find("subme=0"), std::string::npos);
  EXPECT_NE(slow.find("subme=8"), std::string::npos);
  EXPECT_NE(fast.find("subme=6"), std::string::npos) << "the default preset is fast";
  StreamFacts hevc = run("hevc.mov", "\"codec\":\"hevc\",\"preset\":\"ultrafast\"");
  EXPECT_EQ(hevc.codec, "hevc");
  EXPECT_EQ(hevc.codec_tag, MKTAG('h', 'v', 'c', '1'));
  // A default 8-bit job stays yuv420p even with HEVC.
  EXPECT_EQ(hevc.pix_fmt, "yuv420p");
  EXPECT_EQ(fine.codec, "h264");
}

TEST(EncodingOptions, BadValuesRefuseTheStart) {
  const struct {
    const char *options;
    const char *message;
  } cases[] = {{"{\"codec\":\"vp9\"}", "bad option codec"},
               {"{\"bit_depth\":12}", "bad option bit_depth"},
               {"{\"crf\":60}", "bad option crf"},
               {"{\"bitrate\":0}", "bad option bitrate"},
               {"{\"preset\":\"quick\"}", "bad option preset"}};
  for (const auto &c : cases) {
    // The paths need not exist: the option error, not a missing input, is what must be reported,
    // and start returns -1 before any job exists.
    EXPECT_EQ(videostabilizer_stabilize_start("in.mp4", "out.mp4", c.options), -1) << c.options;
    EXPECT_STREQ(videostabilizer_last_error(), c.message);
  }
}

}  // namespace
