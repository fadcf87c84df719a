#include "vstab/report/video_samples.h"

#include <algorithm>
#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libswscale/swscale.h>
}

namespace {

struct InputCloser {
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

std::string failure(const std::string &path, const char *what, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {0};
  av_strerror(code, text, sizeof text);
  return path + ": " + what + ": " + text;
}

class Reader {
 public:
  Reader(const std::vector<int> &wanted, ThumbSize thumb, VideoSamples *samples)
      : wanted_(wanted), thumb_width_(thumb.width), thumb_height_(thumb.height), max_width_(thumb.max_width),
        samples_(samples) {}

  bool run(const std::string &path, std::string *error) {
    AVFormatContext *raw = nullptr;
    int rc = avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) return set(error, failure(path, "cannot open", rc));
    input_.reset(raw);
    if ((rc = avformat_find_stream_info(raw, nullptr)) < 0) return set(error, failure(path, "no stream info", rc));
    const AVCodec *codec = nullptr;
    stream_ = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (stream_ < 0 || codec == nullptr) return set(error, path + ": no video stream to decode");
    const AVStream *video = raw->streams[stream_];
    time_base_ = video->time_base;
    frame_rate_ = av_guess_frame_rate(raw, raw->streams[stream_], nullptr);
    decoder_.reset(avcodec_alloc_context3(codec));
    frame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!decoder_ || !frame_ || !packet_) return set(error, "oom");
    if ((rc = avcodec_parameters_to_context(decoder_.get(), video->codecpar)) < 0 ||
        (rc = avcodec_open2(decoder_.get(), codec, nullptr)) < 0)
      return set(error, failure(path, "cannot open the decoder", rc));
    samples_->width = video->codecpar->width;
    samples_->height = video->codecpar->height;
    if (samples_->width <= 0 || samples_->height <= 0) return set(error, path + ": no picture size");
    if (thumb_width_ <= 0 || thumb_height_ <= 0) {
      thumb_width_ = std::min(samples_->width, std::max(2, max_width_));
      thumb_height_ = std::max(
          2, static_cast<int>(std::lround(thumb_width_ * static_cast<double>(samples_->height) / samples_->width / 2.0)) * 2);
    }
    samples_->pictures.resize(wanted_.size());

    while ((rc = av_read_frame(raw, packet_.get())) >= 0) {
      if (packet_->stream_index == stream_) rc = avcodec_send_packet(decoder_.get(), packet_.get());
      av_packet_unref(packet_.get());
      // A damaged packet is skipped as a player would; the frames around it still count.
      if (rc < 0 && rc != AVERROR(EAGAIN) && rc != AVERROR_INVALIDDATA) return set(error, failure(path, "decode", rc));
      if (!drain(error)) return false;
    }
    if (rc != AVERROR_EOF) return set(error, failure(path, "read", rc));
    avcodec_send_packet(decoder_.get(), nullptr);
    if (!drain(error)) return false;
    // Only the frames the video has: a wanted number past its end gets no picture.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < wanted_.size(); ++i)
      if (wanted_[i] < static_cast<int>(samples_->times.size())) kept = i + 1;
    samples_->pictures.resize(kept);
    return true;
  }

 private:
  static bool set(std::string *error, const std::string &text) {
    if (error != nullptr) *error = text;
    return false;
  }

  bool drain(std::string *error) {
    int rc;
    while ((rc = avcodec_receive_frame(decoder_.get(), frame_.get())) >= 0) {
      const bool ok = take(error);
      av_frame_unref(frame_.get());
      if (!ok) return false;
    }
    return rc == AVERROR(EAGAIN) || rc == AVERROR_EOF || set(error, failure("video", "decode", rc));
  }

  // Notes the frame's time and keeps its picture when it is a wanted one.
  bool take(std::string *error) {
    const int index = static_cast<int>(samples_->times.size());
    double t = index * av_q2d(av_inv_q(frame_rate_.num > 0 ? frame_rate_ : AVRational{30, 1}));
    if (frame_->best_effort_timestamp != AV_NOPTS_VALUE) {
      const double stamp = frame_->best_effort_timestamp * av_q2d(time_base_);
      if (index == 0) first_time_ = stamp;
      t = stamp - first_time_;
    }
    samples_->times.push_back(t);
    for (std::size_t i = 0; i < wanted_.size(); ++i)
      if (wanted_[i] == index && !scale_into(samples_->pictures[i])) return set(error, "cannot scale a frame");
    return true;
  }

  bool scale_into(RgbPicture &picture) {
    sws_.reset(sws_getCachedContext(sws_.release(), frame_->width, frame_->height,
                                    static_cast<AVPixelFormat>(frame_->format), thumb_width_, thumb_height_,
                                    AV_PIX_FMT_RGB32, SWS_AREA, nullptr, nullptr, nullptr));
    if (!sws_) return false;
    picture.width = thumb_width_;
    picture.height = thumb_height_;
    picture.stride = thumb_width_ * 4;
    picture.pixels.assign(static_cast<std::size_t>(picture.stride) * thumb_height_, 0);
    std::uint8_t *planes[4] = {picture.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {picture.stride, 0, 0, 0};
    return sws_scale(sws_.get(), frame_->data, frame_->linesize, 0, frame_->height, planes, strides) > 0;
  }

  const std::vector<int> &wanted_;
  int thumb_width_;
  int thumb_height_;
  int max_width_;
  VideoSamples *samples_;
  std::unique_ptr<AVFormatContext, InputCloser> input_;
  std::unique_ptr<AVCodecContext, CodecFreer> decoder_;
  std::unique_ptr<AVFrame, FrameFreer> frame_;
  std::unique_ptr<AVPacket, PacketFreer> packet_;
  std::unique_ptr<SwsContext, SwsFreer> sws_;
  int stream_ = -1;
  AVRational time_base_{1, 1};
  AVRational frame_rate_{0, 1};
  double first_time_ = 0.0;
};

}  // namespace

bool read_video_samples(const std::string &path, const std::vector<int> &wanted, ThumbSize thumb,
                        VideoSamples *samples, std::string *error) {
  *samples = VideoSamples{};
  Reader reader(wanted, thumb, samples);
  return reader.run(path, error);
}
