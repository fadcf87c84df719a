/*
 * Reads written files back for tests by decoding them with FFmpeg. A Reader holds a demuxer, the
 * video stream av_find_best_stream picks and an opened decoder for it. open_reader fills it, and
 * decode_all runs the send-packet and receive-frame loop over the whole file, flushing at the end,
 * and hands each frame to a callback. read_video, read_grey_picture, for_each_video_frame and
 * read_luma_frames differ in what their callback keeps. read_audio runs its own loop over the
 * first audio stream and also notes the video packet times, and luma_psnr compares two sets of
 * luma planes.
 */
#include "support/media_readback.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "media/ffmpeg_holders.h"

namespace {

// video is -1 when no video stream was found, and decoder stays null when no decoder exists or
// opening it failed.
struct Reader {
  InputContextPtr input;
  CodecContextPtr decoder;
  int video = -1;
};

// Returns false only when the file cannot be opened or probed; a missing video stream or decoder
// still returns true, so callers test r.video and r.decoder before decoding.
bool open_reader(const std::string &path, Reader &r) {
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return false;
  r.input.reset(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return false;
  r.video = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (r.video < 0) return true;
  const AVCodecParameters *par = raw->streams[r.video]->codecpar;
  const AVCodec *codec = avcodec_find_decoder(par->codec_id);
  if (!codec) return true;
  r.decoder.reset(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(r.decoder.get(), par);
  // A decoder that fails to open is dropped, so callers see none at all.
  if (avcodec_open2(r.decoder.get(), codec, nullptr) < 0) r.decoder.reset();
  return true;
}

// Decodes every frame of the first video stream, calling on_frame for each.
template <typename OnFrame>
void decode_all(Reader &r, int *errors, int *audio_packets, OnFrame on_frame) {
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  // Pulls every frame ready after a send; EAGAIN (more input needed) and EOF (fully flushed) end
  // the loop normally, and any other code counts as one error.
  auto drain = [&] {
    int rc;
    while ((rc = avcodec_receive_frame(r.decoder.get(), frame.get())) == 0) {
      // Frames carrying decode error flags are counted but still passed to on_frame.
      if (frame->decode_error_flags) ++*errors;
      on_frame(frame.get());
      av_frame_unref(frame.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) ++*errors;
  };
  while (av_read_frame(r.input.get(), packet.get()) >= 0) {
    if (packet->stream_index == r.video) {
      if (avcodec_send_packet(r.decoder.get(), packet.get()) < 0) ++*errors;
      drain();
    } else if (r.input->streams[packet->stream_index]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
      ++*audio_packets;
    }
    av_packet_unref(packet.get());
  }
  // A null packet puts the decoder into draining mode, so the final drain returns the frames it
  // held back for reordering.
  avcodec_send_packet(r.decoder.get(), nullptr);
  drain();
}

// Index of the first sample of channel 0 whose magnitude reaches `level` of
// full scale, or -1.
int first_loud_sample(const AVFrame *f, double level) {
  AVSampleFormat format = static_cast<AVSampleFormat>(f->format);
  // Packed formats interleave channels, so channel 0 of sample i sits at element i × channels
  // (sample 3 of stereo is element 6); planar formats keep channel 0 alone in the first plane.
  int step = av_sample_fmt_is_planar(format) ? 1 : f->ch_layout.nb_channels;
  const std::uint8_t *base = f->extended_data[0];
  for (int i = 0; i < f->nb_samples; ++i) {
    int k = i * step;
    double v = 0.0;
    // A planar format maps to its packed twin for the element type; integer samples scale to [-1,
    // 1), so S16 16384 and U8 192 both give 0.5. Any other format returns -1, as though silent.
    switch (av_get_packed_sample_fmt(format)) {
      case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float *>(base)[k]; break;
      case AV_SAMPLE_FMT_DBL: v = reinterpret_cast<const double *>(base)[k]; break;
      case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const std::int16_t *>(base)[k] / 32768.0; break;
      case AV_SAMPLE_FMT_S32: v = reinterpret_cast<const std::int32_t *>(base)[k] / 2147483648.0; break;
      case AV_SAMPLE_FMT_U8: v = (base[k] - 128) / 128.0; break;
      default: return -1;
    }
    if (std::fabs(v) >= level) return i;
  }
  return -1;
}

}  // namespace

// Stream counts are filled even when there is no decodable video; the size, codec and frame fields
// only when there is.
VideoReadback read_video(const std::string &path) {
  VideoReadback out;
  Reader r;
  if (!open_reader(path, r)) return out;
  out.opened = true;
  out.format = r.input->iformat->name;
  out.streams = static_cast<int>(r.input->nb_streams);
  for (unsigned i = 0; i < r.input->nb_streams; ++i) {
    AVMediaType type = r.input->streams[i]->codecpar->codec_type;
    if (type == AVMEDIA_TYPE_VIDEO) ++out.video_streams;
    if (type == AVMEDIA_TYPE_AUDIO) ++out.audio_streams;
  }
  if (r.video < 0 || !r.decoder) return out;
  const AVStream *st = r.input->streams[r.video];
  out.width = st->codecpar->width;
  out.height = st->codecpar->height;
  out.codec = avcodec_get_name(st->codecpar->codec_id);
  // avg_fps stays 0 when the stream's rate is unknown or not positive.
  if (st->avg_frame_rate.num > 0 && st->avg_frame_rate.den > 0) out.avg_fps = av_q2d(st->avg_frame_rate);
  double tb = av_q2d(st->time_base);
  decode_all(r, &out.decode_errors, &out.audio_packets, [&](const AVFrame *f) {
    ++out.frames;
    // An unknown timestamp becomes NaN, so times keeps one entry per frame.
    out.times.push_back(f->best_effort_timestamp == AV_NOPTS_VALUE ? NAN : f->best_effort_timestamp * tb);
  });
  return out;
}

GreyPicture read_grey_picture(const std::string &path) {
  GreyPicture out;
  Reader r;
  if (!open_reader(path, r) || r.video < 0 || !r.decoder) return out;
  int errors = 0, audio = 0;
  decode_all(r, &errors, &audio, [&](const AVFrame *f) {
    // Only the first frame is converted; later frames are still decoded but ignored, and a failed
    // converter leaves pixels empty so the next frame tries again.
    if (!out.pixels.empty()) return;
    SwsContextPtr sws(sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width, f->height,
                                     AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
    if (!sws) return;
    out.width = f->width;
    out.height = f->height;
    // A stride equal to the width packs rows without padding, as at(x, y) expects.
    out.pixels.assign(static_cast<std::size_t>(f->width) * f->height, 0);
    std::uint8_t *planes[4] = {out.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {f->width, 0, 0, 0};
    // Input and output share one size, so SWS_POINT only changes the pixel format.
    sws_scale(sws.get(), f->data, f->linesize, 0, f->height, planes, strides);
  });
  return out;
}

AudioReadback read_audio(const std::string &path, double sound_level) {
  AudioReadback out;
  // Every time starts as NaN, so "never seen" stays apart from 0 s.
  out.first_packet_time = out.first_frame_time = out.video_start = out.first_sound_time = out.last_frame_end = NAN;
  AVFormatContext *raw = nullptr;
  if (avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return out;
  InputContextPtr input(raw);
  if (avformat_find_stream_info(raw, nullptr) < 0) return out;
  out.opened = true;
  out.streams = static_cast<int>(raw->nb_streams);
  int video = -1;
  for (unsigned i = 0; i < raw->nb_streams; ++i) {
    AVMediaType type = raw->streams[i]->codecpar->codec_type;
    // Takes the first stream of each type by index, not av_find_best_stream's choice.
    if (type == AVMEDIA_TYPE_VIDEO && video < 0) video = static_cast<int>(i);
    if (type == AVMEDIA_TYPE_AUDIO && out.audio_index < 0) out.audio_index = static_cast<int>(i);
  }
  if (out.audio_index < 0) return out;
  const AVStream *st = raw->streams[out.audio_index];
  out.codec = avcodec_get_name(st->codecpar->codec_id);
  out.sample_rate = st->codecpar->sample_rate;
  out.channels = st->codecpar->ch_layout.nb_channels;
  const AVCodec *codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (!codec) return out;
  CodecContextPtr decoder(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(decoder.get(), st->codecpar);
  decoder->pkt_timebase = st->time_base;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return out;

  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  double tb = av_q2d(st->time_base);
  auto drain = [&] {
    int rc;
    while ((rc = avcodec_receive_frame(decoder.get(), frame.get())) == 0) {
      if (frame->decode_error_flags) ++out.decode_errors;
      if (std::isnan(out.first_frame_time) && frame->best_effort_timestamp != AV_NOPTS_VALUE)
        out.first_frame_time = frame->best_effort_timestamp * tb;
      // The lead is computed before this frame's samples are added, so run is where this frame
      // should start. For example, a first frame at 0 s has 1024 samples at 48000 Hz; a next frame
      // stamped 0.03 s gives run 0.02133 and a lead of about 0.0087 s. max_timestamp_lead starts
      // at 0 and so never falls below it.
      if (frame->best_effort_timestamp != AV_NOPTS_VALUE && frame->sample_rate > 0) {
        double run = out.first_frame_time + static_cast<double>(out.samples) / frame->sample_rate;
        out.last_timestamp_lead = frame->best_effort_timestamp * tb - run;
        out.max_timestamp_lead = std::max(out.max_timestamp_lead, out.last_timestamp_lead);
      }
      // Searched for only once a first time is known; the position counts the samples since the
      // first frame, so 48000 samples before and loud index 240 at 48 kHz give first_frame_time +
      // 1.005 s.
      if (std::isnan(out.first_sound_time) && !std::isnan(out.first_frame_time)) {
        int loud = first_loud_sample(frame.get(), sound_level);
        if (loud >= 0) out.first_sound_time = out.first_frame_time + static_cast<double>(out.samples + loud) / frame->sample_rate;
      }
      out.samples += frame->nb_samples;
      // Overwritten for each frame with a timestamp, so it ends as the last such frame's end.
      if (frame->best_effort_timestamp != AV_NOPTS_VALUE && frame->sample_rate > 0)
        out.last_frame_end = frame->best_effort_timestamp * tb + static_cast<double>(frame->nb_samples) / frame->sample_rate;
      av_frame_unref(frame.get());
    }
    if (rc != AVERROR(EAGAIN) && rc != AVERROR_EOF) ++out.decode_errors;
  };
  while (av_read_frame(raw, packet.get()) >= 0) {
    if (packet->stream_index == out.audio_index) {
      ++out.packets;
      if (std::isnan(out.first_packet_time) && packet->pts != AV_NOPTS_VALUE) out.first_packet_time = packet->pts * tb;
      if (avcodec_send_packet(decoder.get(), packet.get()) < 0) ++out.decode_errors;
      drain();
    } else if (packet->stream_index == video && (packet->pts != AV_NOPTS_VALUE || packet->dts != AV_NOPTS_VALUE)) {
      // AVI stores decode times only.
      std::int64_t ts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
      // Keeps the smallest time, since packets in decode order need not start with the earliest.
      double t = ts * av_q2d(raw->streams[video]->time_base);
      if (std::isnan(out.video_start) || t < out.video_start) out.video_start = t;
    }
    av_packet_unref(packet.get());
  }
  // Flushes the decoder so frames still held are counted in samples and times.
  avcodec_send_packet(decoder.get(), nullptr);
  drain();
  return out;
}

// Decode errors and audio counts are discarded; true means only that decoding ran, even if no
// frame came out.
bool for_each_video_frame(const std::string &path, const std::function<void(const AVFrame *)> &on_frame) {
  Reader r;
  if (!open_reader(path, r) || r.video < 0 || !r.decoder) return false;
  int errors = 0, audio = 0;
  decode_all(r, &errors, &audio, on_frame);
  return true;
}

// Rows are copied one at a time because linesize may exceed the width; only plane 0 is taken,
// which is luma for YUV and grey formats. width and height are set by each frame, so the last
// frame's size wins, and they are untouched when no frame decodes.
std::vector<std::vector<unsigned char>> read_luma_frames(const std::string &path, int *width, int *height) {
  std::vector<std::vector<unsigned char>> frames;
  Reader r;
  if (!open_reader(path, r) || r.video < 0 || !r.decoder) return frames;
  int errors = 0, audio = 0;
  decode_all(r, &errors, &audio, [&](const AVFrame *f) {
    *width = f->width;
    *height = f->height;
    std::vector<unsigned char> luma(static_cast<std::size_t>(f->width) * f->height);
    for (int y = 0; y < f->height; ++y) {
      std::memcpy(luma.data() + static_cast<std::size_t>(y) * f->width, f->data[0] + y * f->linesize[0],
                  f->width);
    }
    frames.push_back(std::move(luma));
  });
  return frames;
}

// Frames past the shorter list and bytes past the shorter plane are ignored. With nothing compared
// the result is 0, and an exact match gives 99. A mean squared error of 1 gives 10·log10(65025) ≈
// 48.13 dB.
double luma_psnr(const std::vector<std::vector<unsigned char>> &a,
                 const std::vector<std::vector<unsigned char>> &b) {
  double sum = 0.0;
  double count = 0.0;
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t m = std::min(a[i].size(), b[i].size());
    for (std::size_t k = 0; k < m; ++k) {
      double d = static_cast<double>(a[i][k]) - b[i][k];
      sum += d * d;
    }
    count += static_cast<double>(m);
  }
  if (count == 0.0) return 0.0;
  if (sum == 0.0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 / (sum / count));
}
