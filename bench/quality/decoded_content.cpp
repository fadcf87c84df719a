#include "quality/decoded_content.h"

#include <cmath>
#include <cstdint>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/frame_source.h"
#include "motion/luma_pyramid.h"
#include "motion/pair_motion.h"
#include "pipeline/luma_images.h"
#include "pipeline/row_executor.h"

namespace {

// Every decoded picture of a clip, reduced as the measuring pass reduces it.
class ReducedPictures final : public FrameWork {
 public:
  bool open(int width, int height) {
    const MeasureSize size = measurement_size(width, height);
    source_width = width;
    source_height = height;
    return images_.open(width, height, size.width, size.height, SWS_BICUBIC) == LumaSetup::Ok;
  }
  bool take_frame(const AVFrame *frame, std::int64_t) override {
    pictures.emplace_back(static_cast<std::size_t>(images_.width()) * images_.height());
    return images_.reduce(frame, pictures.back().data());
  }
  LumaView view(std::size_t k) const { return LumaView{pictures[k].data(), width(), height(), width()}; }
  int width() const { return images_.width(); }
  int height() const { return images_.height(); }

  std::vector<std::vector<std::uint8_t>> pictures;
  int source_width = 0, source_height = 0;

 private:
  LumaImages images_;
};

bool decode(const std::string &path, ReducedPictures &into, std::string *error) {
  FrameSource source;
  JobError failure;
  // The pass skips the loop filter; so does this, to see the same pictures.
  if (!source.open(path.c_str(), JobControl{}, &failure) ||
      !source.open_decoder(kRenderDecoderTexts, &failure, DecodeDetail::Measuring)) {
    *error = path + ": " + failure.job;
    return false;
  }
  const AVCodecParameters *par = source.video_stream()->codecpar;
  if (!into.open(par->width, par->height)) {
    *error = path + ": no scaler for its pictures";
    return false;
  }
  if (source.read(JobControl{}, into, &failure) != SourceEnd::Finished) {
    *error = path + ": " + (failure.job[0] != '\0' ? failure.job : "decoding stopped");
    return false;
  }
  return true;
}

}  // namespace

bool make_lossless_twin(const ClipSpec &clip_spec, const std::string &path, std::string *error) {
  ClipSpec twin = clip_spec;
  twin.video_codec = "ffv1";
  twin.bitrate = 0;
  twin.out_path = path;
  return generate_clip(twin, error);
}

bool measure_displacements(const std::string &clip, const std::string &twin, std::vector<PictureDisplacement> *moved,
                           std::string *error) {
  ReducedPictures lossy, exact;
  if (!decode(clip, lossy, error) || !decode(twin, exact, error)) return false;
  if (lossy.pictures.size() != exact.pictures.size() || lossy.width() != exact.width() ||
      lossy.height() != exact.height()) {
    *error = "the lossless twin " + twin + " (" + std::to_string(exact.pictures.size()) + " frames of " +
             std::to_string(exact.source_width) + "x" + std::to_string(exact.source_height) +
             ") does not match the clip " + clip + " (" + std::to_string(lossy.pictures.size()) + " frames of " +
             std::to_string(lossy.source_width) + "x" + std::to_string(lossy.source_height) +
             "): make it again from the clip's settings";
    return false;
  }
  const double sx = static_cast<double>(lossy.source_width) / lossy.width();
  const double sy = static_cast<double>(lossy.source_height) / lossy.height();
  // A turn weighs as the shift it gives at the picture's corners.
  const double half_diagonal = 0.5 * std::hypot(lossy.source_width, lossy.source_height);
  moved->assign(lossy.pictures.size(), PictureDisplacement{});
  LumaPyramid decoded_levels, twin_levels;
  for (std::size_t k = 0; k < lossy.pictures.size(); ++k) {
    build_measure_pyramid(exact.view(k), &twin_levels);
    build_measure_pyramid(lossy.view(k), &decoded_levels);
    const PairMeasurement pair = measure_pair(twin_levels, decoded_levels, nullptr, nullptr, run_rows_split);
    // The two pictures show the same scene: of the motions in them (an
    // object's, the background's) the one nearest to none is the encoder's.
    double nearest = INFINITY;
    for (const MotionHypothesis &h : pair.hypotheses) {
      const PictureDisplacement d{h.dx * sx, h.dy * sy, h.angle, true};
      const double distance = std::hypot(d.dx, d.dy, d.angle * half_diagonal);
      if (distance < nearest) {
        nearest = distance;
        (*moved)[k] = d;
      }
    }
  }
  return true;
}

// The twin shows at p (from the picture centre) the scene point
// c + G(t) p of its pose (c, t); the decoded picture shows at p what the
// twin shows at R(a) p + d, the scene point (c + G(t) d) + G(t + a) p: a
// pose (c + G(t) d, t + a), G being the generator's turn (R of the motion's
// convention, the same matrix).
std::vector<CameraPose> decoded_poses(const std::vector<CameraPose> &poses,
                                      const std::vector<PictureDisplacement> &moved) {
  std::vector<CameraPose> decoded = poses;
  for (std::size_t k = 0; k < decoded.size() && k < moved.size(); ++k) {
    const CameraPose &p = poses[k];
    const PictureDisplacement &d = moved[k];
    const double c = std::cos(p.angle), s = std::sin(p.angle);
    decoded[k] = CameraPose{p.x + c * d.dx - s * d.dy, p.y + s * d.dx + c * d.dy, p.angle + d.angle};
  }
  return decoded;
}

DisplacementSize displacement_size(const std::vector<PictureDisplacement> &moved) {
  DisplacementSize size;
  double shift2 = 0.0, angle2 = 0.0;
  int measured = 0;
  for (const PictureDisplacement &d : moved) {
    if (!d.measured) {
      ++size.unmeasured;
      continue;
    }
    shift2 += d.dx * d.dx + d.dy * d.dy;
    angle2 += d.angle * d.angle;
    ++measured;
  }
  if (measured > 0) {
    size.shift_px = std::sqrt(shift2 / measured);
    size.angle_deg = std::sqrt(angle2 / measured) * (180.0 / 3.141592653589793);
  }
  return size;
}
