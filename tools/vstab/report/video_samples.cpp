/*
 * Reads a before-and-after video with FFmpeg. First, the packet times of its video stream, read
 * without decoding, give every frame's time. Then each wanted frame is reached by seeking to an
 * earlier key frame and decoding forward. Each kept frame is split into its left half (before) and
 * right half (after), and each half is scaled to an RGB thumbnail. CompareReader owns the demuxer,
 * decoder, frame, packet and scaler for one pass and appends to the caller's CompareSamples.
 */
#include "vstab/report/video_samples.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace {

struct InputCloser {
  // FFmpeg's free functions take a pointer to the pointer, so each deleter passes its own copy.
  void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct CodecFreer {
  void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct SwsFreer {
  void operator()(SwsContext *s) const { sws_freeContext(s); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

std::string failure(const std::string &path, const char *what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return path + ": " + what + ": " + text;
}

bool set(std::string *error, const std::string &text) {
  *error = text;
  return false;
}

// Opens `path` and finds its first video stream and the decoder for it.
bool open_video(const std::string &path, InputPtr *input, int *stream, const AVCodec **codec, std::string *error) {
  AVFormatContext *raw = nullptr;
  int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
  if (rc < 0) return set(error, failure(path, "cannot open", rc));
  // The input is owned from here on, so every later failure closes it through InputCloser.
  input->reset(raw);
  if ((rc = avformat_find_stream_info(raw, nullptr)) < 0) return set(error, failure(path, "no stream info", rc));
  *stream = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, codec, 0);
  // av_find_best_stream returns a negative value when there is no video stream, and the codec
  // stays null when no decoder is found.
  if (*stream < 0 || *codec == nullptr) return set(error, path + ": no video stream to decode");
  return true;
}

class CompareReader {
 public:
  CompareReader(const std::string &path, int max_width, CompareSamples *samples)
      : path_(path), max_width_(max_width), samples_(samples) {}

  bool run(const std::vector<int> &wanted, std::string *error) {
    const AVCodec *codec = nullptr;
    if (!open_video(path_, &input_, &stream_, &codec, error)) return false;
    const AVStream *video = input_->streams[stream_];
    decoder_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!decoder_ || !frame_ || !packet_) return set(error, "oom");
    int rc;
    if ((rc = avcodec_parameters_to_context(decoder_.get(), video->codecpar)) < 0 ||
        (rc = avcodec_open2(decoder_.get(), codec, nullptr)) < 0)
      return set(error, failure(path_, "cannot open the decoder", rc));
    if (!read_stamps(error)) return false;
    for (int k : wanted) {
      // A wanted frame past the last stamp ends the loop, so later ones are skipped too and
      // samples holds fewer entries.
      if (k < 0 || k >= static_cast<int>(stamps_.size())) break;
      if (!decode_frame(stamps_[static_cast<std::size_t>(k)], error)) return false;
    }
    return true;
  }

 private:
  // Every packet's time, without decoding any: the frames' times.
  bool read_stamps(std::string *error) {
    int rc;
    while ((rc = av_read_frame(input_.get(), packet_.get())) >= 0) {
      if (packet_->stream_index == stream_ && packet_->pts != AV_NOPTS_VALUE) stamps_.push_back(packet_->pts);
      av_packet_unref(packet_.get());
    }
    if (rc != AVERROR_EOF) return set(error, failure(path_, "read", rc));
    if (stamps_.empty()) return set(error, path_ + ": no frames");
    // Packets arrive in decode order, which can differ from display order. Sorting makes index k
    // the k-th frame shown.
    std::sort(stamps_.begin(), stamps_.end());
    const double unit = av_q2d(input_->streams[stream_]->time_base);
    // Times count from the earliest stamp. With a time base of 1/90000, stamps 3000 and 6000
    // become 0 and about 0.0333 s.
    for (std::int64_t stamp : stamps_) samples_->times.push_back(static_cast<double>(stamp - stamps_[0]) * unit);
    return true;
  }

  // Seeks to the key frame at or before `stamp` and decodes up to the frame
  // of that time.
  bool decode_frame(std::int64_t stamp, std::string *error) {
    int rc = av_seek_frame(input_.get(), stream_, stamp, AVSEEK_FLAG_BACKWARD);
    if (rc < 0) return set(error, failure(path_, "seek", rc));
    // Flushing drops any frames left in the decoder from before the seek.
    avcodec_flush_buffers(decoder_.get());
    bool ended = false;
    while (true) {
      while ((rc = avcodec_receive_frame(decoder_.get(), frame_.get())) >= 0) {
        const std::int64_t at = frame_->best_effort_timestamp;
        // Frames before the wanted time are decoded only to reach it and are then discarded. The
        // first frame at or after that time is the one kept.
        const bool found = at >= stamp;
        const bool kept = found && keep_halves(error);
        av_frame_unref(frame_.get());
        if (found) return kept;
      }
      // EAGAIN means the decoder wants more input. Once the end has been signalled, no more input
      // is coming, so this counts as a failure.
      if (rc != AVERROR(EAGAIN) || ended) return set(error, path_ + ": a frame to show did not decode");
      rc = av_read_frame(input_.get(), packet_.get());
      if (rc == AVERROR_EOF) {
        ended = true;
        // A null packet makes the decoder release the frames it still holds.
        avcodec_send_packet(decoder_.get(), nullptr);
        continue;
      }
      if (rc < 0) return set(error, failure(path_, "read", rc));
      // Packets of other streams are not sent, and rc then keeps av_read_frame's non-negative
      // result.
      if (packet_->stream_index == stream_) rc = avcodec_send_packet(decoder_.get(), packet_.get());
      av_packet_unref(packet_.get());
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) return set(error, failure(path_, "decode", rc));
    }
  }

  // The frame's left and right halves, each scaled to a thumbnail.
  bool keep_halves(std::string *error) {
    const int half = frame_->width / 2;
    // The width is max_width (at least 2) but no wider than the half, and the height keeps the
    // half's aspect rounded to an even number. For example, a 3840×1080 frame with max_width 480
    // gives 480×270.
    const int width = std::min(half, std::max(2, max_width_));
    const int height =
        std::max(2, static_cast<int>(std::lround(width * static_cast<double>(frame_->height) / half / 2.0)) * 2);
    // Both lists grow before scaling, so before and after keep one entry each per frame.
    samples_->before.emplace_back();
    samples_->after.emplace_back();
    if (!scale_half(0, width, height, &samples_->before.back()) ||
        !scale_half(half, width, height, &samples_->after.back()))
      return set(error, "cannot scale a frame");
    return true;
  }

  // The part of the frame from column x, half its width, scaled into `picture`.
  bool scale_half(int x, int width, int height, RgbPicture *picture) {
    const auto format = static_cast<AVPixelFormat>(frame_->format);
    const AVPixFmtDescriptor *layout = av_pix_fmt_desc_get(format);
    // Only planar formats are handled, because the half is located by offsetting each plane's
    // pointer.
    if (layout == nullptr || (layout->flags & AV_PIX_FMT_FLAG_PLANAR) == 0) return false;
    sws_.reset(sws_getCachedContext(sws_.release(), frame_->width / 2, frame_->height, format, width, height,
                                    AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr, nullptr));
    if (!sws_) return false;
    const std::uint8_t *planes_in[4] = {};
    for (int p = 0; p < 4 && frame_->data[p] != nullptr; ++p)
      planes_in[p] = frame_->data[p] + (p == 0 || p == 3 ? x : x >> layout->log2_chroma_w);
    picture->width = width;
    picture->height = height;
    picture->stride = width * 4;
    picture->pixels.assign(static_cast<std::size_t>(picture->stride) * height, 0);
    std::uint8_t *planes[4] = {picture->pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {picture->stride, 0, 0, 0};
    // The full frame's line sizes step from row to row, so only the chosen half of each row is
    // read.
    return sws_scale(sws_.get(), planes_in, frame_->linesize, 0, frame_->height, planes, strides) > 0;
  }

  // This is a reference, so the path string must outlive the reader.
  const std::string &path_;
  int max_width_;
  CompareSamples *samples_;
  InputPtr input_;
  std::unique_ptr<AVCodecContext, CodecFreer> decoder_;
  std::unique_ptr<AVFrame, FrameFreer> frame_;
  std::unique_ptr<AVPacket, PacketFreer> packet_;
  std::unique_ptr<SwsContext, SwsFreer> sws_;
  int stream_ = -1;
  std::vector<std::int64_t> stamps_;
};

}  // namespace

bool read_video_size(const std::string &path, int *width, int *height, std::string *error) {
  InputPtr input;
  int stream = -1;
  const AVCodec *codec = nullptr;
  if (!open_video(path, &input, &stream, &codec, error)) return false;
  *width = input->streams[stream]->codecpar->width;
  *height = input->streams[stream]->codecpar->height;
  // The size comes from the stream's stored parameters, and nothing is decoded.
  return *width > 0 && *height > 0 ? true : set(error, path + ": no picture size");
}

bool read_compare_samples(const std::string &path, const std::vector<int> &wanted, int max_width,
                          CompareSamples *samples, std::string *error) {
  *samples = CompareSamples{};
  CompareReader reader(path, max_width, samples);
  return reader.run(wanted, error);
}
