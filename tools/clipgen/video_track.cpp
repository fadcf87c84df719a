/*
 * Builds the video stream of a generated clip and feeds it frames. add_video_track picks the
 * encoder from the codec name and pixel format and checks that it takes that format and size. It
 * then sets up and opens the codec context, copies its parameters and side data onto the stream,
 * and allocates the frames the track draws into. write_video_frame draws each frame straight into
 * the encoder's frame when the format is planar 8-bit YUV or gray, and otherwise into a yuv444p
 * canvas that sws converts. For interlaced tracks a second picture, drawn at the later pose,
 * supplies the rows of the second field. write_video_frame relies on the frames and sws context
 * that a successful add_video_track leaves in the track.
 */
#include <cstring>

#include "clipgen/tracks.h"

extern "C" {
#include <libavutil/display.h>
#include <libavutil/mastering_display_metadata.h>
#include <libavutil/pixdesc.h>
}

namespace {

// Used instead of 1/fps when fine_frame_times(clip_spec) holds, so a frame's pts can fall between
// whole frame periods.
constexpr AVRational kVfrTimeBase{1, kVfrTicksPerSecond};

// Planar 8-bit YUV (or gray) frames are rendered plane by plane directly;
// everything else is rendered as yuv444p and converted.
bool renders_directly(AVPixelFormat format) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
  // draw_planes writes one byte per sample into each plane, so RGB, paletted, big-endian, hardware
  // and bitstream layouts cannot be drawn into directly.
  if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE |
                                         AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM))) {
    return false;
  }
  // Gray has one component and YUV three; two-component and alpha formats go through the yuv444p
  // canvas.
  if (desc->nb_components != 1 && desc->nb_components != 3) return false;
  if (desc->nb_components == 3 && !(desc->flags & AV_PIX_FMT_FLAG_PLANAR)) return false;
  for (int i = 0; i < desc->nb_components; ++i) {
    // Each component must sit alone in the plane of its own index, one byte per sample, unshifted:
    // yuv420p passes, while nv12 fails because V shares plane 1 with U.
    if (desc->comp[i].depth != 8 || desc->comp[i].plane != i || desc->comp[i].step != 1 ||
        desc->comp[i].shift != 0) {
      return false;
    }
  }
  return true;
}

bool takes_format(const AVCodec *codec, AVPixelFormat format) {
  // An encoder that lists no pixel formats is taken to accept any.
  if (codec->pix_fmts == nullptr) return true;
  for (const AVPixelFormat *p = codec->pix_fmts; *p != AV_PIX_FMT_NONE; ++p) {
    if (*p == format) return true;
  }
  return false;
}

// Width and height are whole multiples of the chroma subsampling.
bool fits_subsampling(AVPixelFormat format, int width, int height) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(format);
  // Gray, RGB and unknown formats have no subsampled chroma, so any size fits.
  if (desc == nullptr || desc->nb_components < 3 || (desc->flags & AV_PIX_FMT_FLAG_RGB)) return true;
  // yuv420p has both shifts at 1: 320x180 passes, 321x180 fails on the width.
  return width % (1 << desc->log2_chroma_w) == 0 && height % (1 << desc->log2_chroma_h) == 0;
}

// Comparing only seven characters also matches libx264rgb.
bool is_x264(const char *name) { return std::strncmp(name, "libx264", 7) == 0; }
bool is_x265(const char *name) { return std::strcmp(name, "libx265") == 0; }

// kClipHdr as x264's and x265's options spell it ("G(x,y)B(x,y)R(x,y)WP(x,y)L(max,min)").
std::string mastering_display_text() {
  const ClipHdrValues &v = kClipHdr;
  char text[160];
  // These are kClipHdr's raw integers; add_stream_side_data reads the same chromaticities over
  // 50000 and luminances over 10000.
  std::snprintf(text, sizeof text, "G(%d,%d)B(%d,%d)R(%d,%d)WP(%d,%d)L(%lld,%lld)", v.green[0], v.green[1],
                v.blue[0], v.blue[1], v.red[0], v.red[1], v.white[0], v.white[1], v.max_luminance, v.min_luminance);
  return text;
}

// The encoder's own options: the HDR SEI, and for x265 one thread and no
// chatter, so that the same ClipSpec gives the same bytes.
void add_encoder_params(const ClipSpec &clip_spec, const char *name, AVDictionary **options) {
  const ClipHdrValues &v = kClipHdr;
  std::string light = std::to_string(v.max_cll) + "," + std::to_string(v.max_fall);
  if (is_x265(name)) {
    // x265 always gets these settings; the HDR values are appended only when hdr_sei is set.
    std::string params = "pools=none:frame-threads=1:log-level=error";
    if (clip_spec.hdr_sei) params += ":master-display=" + mastering_display_text() + ":max-cll=" + light;
    av_dict_set(options, "x265-params", params.c_str(), 0);
  } else if (is_x264(name) && clip_spec.hdr_sei) {
    std::string params = "mastering-display=" + mastering_display_text() + ":cll=" + light;
    av_dict_set(options, "x264-params", params.c_str(), 0);
  }
}

// kClipHdr stores chromaticity coordinates in units of 1/50000, e.g. 15000 is 0.3.
AVRational chromaticity(int value) { return AVRational{value, 50000}; }

// kClipHdr, and the display rotation, as the stream's side data.
bool add_stream_side_data(const ClipSpec &clip_spec, AVStream *stream) {
  if (clip_spec.hdr_side_data) {
    const ClipHdrValues &v = kClipHdr;
    auto *display = reinterpret_cast<AVMasteringDisplayMetadata *>(
        av_stream_new_side_data(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA, sizeof(AVMasteringDisplayMetadata)));
    auto *light = reinterpret_cast<AVContentLightMetadata *>(
        av_stream_new_side_data(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL, sizeof(AVContentLightMetadata)));
    // Both blocks are requested before either is checked; a null from either makes the caller
    // report "oom".
    if (display == nullptr || light == nullptr) return false;
    std::memset(display, 0, sizeof *display);
    // The metadata holds the primaries in red, green, blue order, unlike the G, B, R order of the
    // encoder text.
    const int *primaries[3] = {v.red, v.green, v.blue};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) display->display_primaries[i][j] = chromaticity(primaries[i][j]);
    display->white_point[0] = chromaticity(v.white[0]);
    display->white_point[1] = chromaticity(v.white[1]);
    // Luminances are in units of 1/10000 cd/m², narrowed to int for the rational.
    display->max_luminance = AVRational{static_cast<int>(v.max_luminance), 10000};
    display->min_luminance = AVRational{static_cast<int>(v.min_luminance), 10000};
    display->has_primaries = 1;
    display->has_luminance = 1;
    light->MaxCLL = v.max_cll;
    light->MaxFALL = v.max_fall;
  }
  if (clip_spec.rotation != 0) {
    auto *matrix = reinterpret_cast<std::int32_t *>(
        av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, 9 * sizeof(std::int32_t)));
    if (matrix == nullptr) return false;
    // av_display_rotation_set writes a matrix for a counterclockwise rotation by the given
    // degrees.
    av_display_rotation_set(matrix, clip_spec.rotation);
  }
  return true;
}

// Takes the rows of the field shown second from `later`: the odd rows when
// the top field comes first, else the even ones. Chroma rows alternate
// between the fields as luma rows do.
void weave_second_field(AVFrame *frame, const AVFrame *later, bool top_first) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  for (int plane = 0; plane < desc->nb_components; ++plane) {
    int sub_x = plane == 0 ? 0 : desc->log2_chroma_w;
    int sub_y = plane == 0 ? 0 : desc->log2_chroma_h;
    // Shifting the negated size rounds up: a 321-pixel width with 4:2:0 chroma gives -((-321) >>
    // 1) = 161 chroma samples.
    int pw = -((-frame->width) >> sub_x);
    int ph = -((-frame->height) >> sub_y);
    // Top field first keeps rows 0, 2, 4... of the first pose and takes rows 1, 3, 5... from
    // later; bottom first swaps the two.
    for (int y = top_first ? 1 : 0; y < ph; y += 2) {
      std::memcpy(frame->data[plane] + static_cast<std::ptrdiff_t>(y) * frame->linesize[plane],
                  later->data[plane] + static_cast<std::ptrdiff_t>(y) * later->linesize[plane], pw);
    }
  }
}

void fill_plane(std::uint8_t *data, int linesize, int w, int h, std::uint8_t value) {
  for (int y = 0; y < h; ++y) std::memset(data + static_cast<std::ptrdiff_t>(y) * linesize, value, w);
}

// Renders (or fills with black) a planar 8-bit YUV or gray frame.
void draw_planes(AVFrame *frame, const FrameLook &look, const CameraPose &pose, double scale, bool black) {
  const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(frame->format));
  for (int plane = 0; plane < desc->nb_components; ++plane) {
    int sub_x = plane == 0 ? 0 : desc->log2_chroma_w;
    int sub_y = plane == 0 ? 0 : desc->log2_chroma_h;
    int pw = -((-frame->width) >> sub_x);
    int ph = -((-frame->height) >> sub_y);
    if (black) {
      // 16 is limited-range black luma and 128 neutral chroma.
      fill_plane(frame->data[plane], frame->linesize[plane], pw, ph, plane == 0 ? 16 : 128);
    } else {
      // render_plane gets the full luma size and the plane's subsampling shifts along with the
      // plane's own size.
      PlaneTarget target{frame->data[plane], frame->linesize[plane], pw, ph, sub_x, sub_y};
      render_plane(look, plane, pose, scale, frame->width, frame->height, target);
    }
  }
}

ClipFramePtr picture(AVPixelFormat format, int width, int height, std::string *error) {
  ClipFramePtr frame(av_frame_alloc());
  if (!frame) {
    *error = "oom";
    return nullptr;
  }
  frame->format = format;
  frame->width = width;
  frame->height = height;
  // Alignment 0 lets libavutil choose it, so linesize may exceed the width; every row access here
  // goes through linesize.
  int rc = av_frame_get_buffer(frame.get(), 0);
  if (rc < 0) {
    *error = av_failure("frame buffer", rc);
    return nullptr;
  }
  return frame;
}

}  // namespace

std::string video_encoder_name(const std::string &video_codec, const std::string &pix_fmt) {
  std::string name = video_codec;
  // The pixel format decides between libx264rgb and libx264; "h264-nob" differs from "h264" only
  // in max_b_frames below.
  if (video_codec == "h264" || video_codec == "h264-nob") {
    const AVPixFmtDescriptor *desc = av_pix_fmt_desc_get(av_get_pix_fmt(pix_fmt.c_str()));
    name = desc && (desc->flags & AV_PIX_FMT_FLAG_RGB) ? "libx264rgb" : "libx264";
  } else if (video_codec == "hevc") {
    name = "libx265";
  }
  // An empty name means the encoder is not available; add_video_track reports it as no video
  // encoder.
  return avcodec_find_encoder_by_name(name.c_str()) ? name : std::string();
}

bool add_video_track(const ClipSpec &clip_spec, AVFormatContext *output, int width, int height, double scale,
                     VideoTrack *track, std::string *error) {
  std::string name = video_encoder_name(clip_spec.video_codec, clip_spec.pix_fmt);
  const AVCodec *codec = name.empty() ? nullptr : avcodec_find_encoder_by_name(name.c_str());
  // The type check turns away a codec name that resolves to a non-video encoder.
  if (codec == nullptr || codec->type != AVMEDIA_TYPE_VIDEO) {
    *error = "no video encoder for " + clip_spec.video_codec;
    return false;
  }
  AVPixelFormat format = av_get_pix_fmt(clip_spec.pix_fmt.c_str());
  if (format == AV_PIX_FMT_NONE) {
    *error = "unknown pixel format " + clip_spec.pix_fmt;
    return false;
  }
  if (!takes_format(codec, format)) {
    *error = name + " cannot encode " + clip_spec.pix_fmt;
    return false;
  }

  int chroma_location = AVCHROMA_LOC_UNSPECIFIED;
  if (!clip_spec.chroma_location.empty()) {
    // Negative for a name libavutil does not know.
    chroma_location = av_chroma_location_from_name(clip_spec.chroma_location.c_str());
    if (chroma_location < 0) {
      *error = "unknown chroma location " + clip_spec.chroma_location;
      return false;
    }
  }

  if (is_x264(name.c_str()) && !fits_subsampling(format, width, height)) {
    // x264 refuses such sizes itself, but FFmpeg 5.1 then leaks the
    // encoder's settings; refusing here keeps sanitizer runs clean.
    *error = name + " cannot encode " + std::to_string(width) + "x" + std::to_string(height) + " in " +
             clip_spec.pix_fmt + " (chroma needs whole samples)";
    return false;
  }

  track->width = width;
  track->height = height;
  track->scale = scale;
  track->stream = avformat_new_stream(output, nullptr);
  track->encoder.reset(avcodec_alloc_context3(codec));
  if (track->stream == nullptr || !track->encoder) {
    *error = "oom";
    return false;
  }
  AVCodecContext *enc = track->encoder.get();
  AVRational fps{clip_spec.fps_num, clip_spec.fps_den};
  enc->width = width;
  enc->height = height;
  enc->pix_fmt = format;
  enc->framerate = fps;
  enc->time_base = fine_frame_times(clip_spec) ? kVfrTimeBase : av_inv_q(fps);
  enc->thread_count = clip_spec.threads;
  if (clip_spec.sar_num > 0) enc->sample_aspect_ratio = AVRational{clip_spec.sar_num, clip_spec.sar_den};
  if (clip_spec.bt709) {
    enc->color_primaries = AVCOL_PRI_BT709;
    enc->color_trc = AVCOL_TRC_BT709;
    enc->colorspace = AVCOL_SPC_BT709;
  }
  // Set after bt709, so a transfer replaces its primaries and matrix with BT.2020; any value other
  // than "pq" selects HLG.
  if (!clip_spec.transfer.empty()) {
    enc->color_primaries = AVCOL_PRI_BT2020;
    enc->colorspace = AVCOL_SPC_BT2020_NCL;
    enc->color_trc = clip_spec.transfer == "pq" ? AVCOL_TRC_SMPTE2084 : AVCOL_TRC_ARIB_STD_B67;
  }
  // An empty field_order means progressive; any value but "bb" gives top field first.
  track->interlaced = !clip_spec.field_order.empty();
  track->top_field_first = clip_spec.field_order != "bb";
  if (track->interlaced) {
    enc->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
    enc->field_order = track->top_field_first ? AV_FIELD_TT : AV_FIELD_BB;
  }
  enc->chroma_sample_location = static_cast<AVChromaLocation>(chroma_location);
  enc->flags |= AV_CODEC_FLAG_BITEXACT;
  // Containers that keep codec headers globally need the encoder to emit them as extradata.
  if (output->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (clip_spec.bitrate > 0) enc->bit_rate = clip_spec.bitrate;
  if (clip_spec.video_codec == "h264") enc->max_b_frames = 2;
  if (clip_spec.video_codec == "h264-nob") enc->max_b_frames = 0;
  if (name == "mpeg4" && clip_spec.bitrate <= 0) {
    // A fixed quantiser keeps the texture sharp at any size.
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    // Lambda of FF_QP2LAMBDA * 3 holds mpeg4 at quantiser 3.
    enc->global_quality = FF_QP2LAMBDA * 3;
  }

  AVDictionary *options = nullptr;
  if ((is_x264(name.c_str()) || is_x265(name.c_str())) && !clip_spec.preset.empty())
    av_dict_set(&options, "preset", clip_spec.preset.c_str(), 0);
  add_encoder_params(clip_spec, name.c_str(), &options);
  int rc = avcodec_open2(enc, codec, &options);
  // Options the encoder did not consume are freed unchecked.
  av_dict_free(&options);
  if (rc < 0) {
    *error = av_failure(("open " + name).c_str(), rc);
    return false;
  }
  // Stream time base, aspect and codecpar are filled only after avcodec_open2, so codecpar carries
  // what the opened encoder settled on.
  track->stream->time_base = enc->time_base;
  track->stream->sample_aspect_ratio = enc->sample_aspect_ratio;
  // The nominal rate, also for irregular frame times (as a camera would
  // declare it); without it mkv readers see the 1/1000 time base as the rate.
  track->stream->avg_frame_rate = fps;
  rc = avcodec_parameters_from_context(track->stream->codecpar, enc);
  if (rc < 0) {
    *error = av_failure("stream parameters", rc);
    return false;
  }
  // Apple's players open HEVC in MP4 and MOV only under this tag.
  const char *muxer = output->oformat->name;
  if (is_x265(name.c_str()) && (std::strcmp(muxer, "mp4") == 0 || std::strcmp(muxer, "mov") == 0))
    track->stream->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');
  if (!add_stream_side_data(clip_spec, track->stream)) {
    *error = "oom";
    return false;
  }

  track->frame = picture(format, width, height, error);
  if (!track->frame) return false;
  // Interlaced tracks need later_field, and non-direct formats the canvas and sws context, before
  // write_video_frame runs.
  bool direct = renders_directly(format);
  if (track->interlaced) {
    // later_field has the format of the picture it is woven into: the encoder's when direct, else
    // yuv444p like the canvas.
    track->later_field = picture(direct ? format : AV_PIX_FMT_YUV444P, width, height, error);
    if (!track->later_field) return false;
  }
  if (!direct) {
    track->canvas = picture(AV_PIX_FMT_YUV444P, width, height, error);
    if (!track->canvas) return false;
    // The conversion keeps the size and changes only the pixel format.
    track->sws.reset(sws_getContext(width, height, AV_PIX_FMT_YUV444P, width, height, format,
                                    SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr, nullptr, nullptr));
    if (!track->sws) {
      *error = "no conversion to " + clip_spec.pix_fmt;
      return false;
    }
  }
  return true;
}

bool write_video_frame(VideoTrack &track, const FrameLook &look, const FramePoses &poses, bool black,
                       long long pts, AVFormatContext *output, AVPacket *packet, std::string *error) {
  AVFrame *frame = track.frame.get();
  // The encoder may still hold a reference to the previous frame's buffers; this gives the frame
  // its own before drawing.
  int rc = av_frame_make_writable(frame);
  if (rc < 0) {
    *error = av_failure("frame buffer", rc);
    return false;
  }
  // Non-direct formats are drawn on the yuv444p canvas and converted into frame afterwards.
  AVFrame *target = track.canvas ? track.canvas.get() : frame;
  draw_planes(target, look, poses.first, track.scale, black);
  if (track.interlaced) {
    draw_planes(track.later_field.get(), look, poses.second, track.scale, black);
    // Weaving happens before conversion, so sws converts the finished interlaced picture in one
    // pass.
    weave_second_field(target, track.later_field.get(), track.top_field_first);
  }
  if (track.canvas)
    sws_scale(track.sws.get(), target->data, target->linesize, 0, track.height, frame->data, frame->linesize);
  // The field flags are set on every frame, so the encoder sees the track's field order each time.
  frame->interlaced_frame = track.interlaced ? 1 : 0;
  frame->top_field_first = track.top_field_first ? 1 : 0;
  frame->pts = pts;
  // pts must already be in the encoder's time base, 1/fps or kVfrTimeBase.
  return encode_and_write(track.encoder.get(), frame, track.stream, output, packet, error);
}
