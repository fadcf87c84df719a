#include "clipgen/camera_path.h"

#include <cmath>

#include "clipgen/rng.h"

namespace {

// One axis of the shake: a random walk pulled back towards 0 (so a long clip
// does not drift away) plus an independent jitter per frame.
struct ShakeAxis {
  double walk = 0.0;
  double advance(ClipRng &rng, double amplitude) {
    walk = 0.9 * walk + rng.symmetric() * amplitude * 0.5;
    double jitter = rng.symmetric() * amplitude * 0.5;
    return walk + jitter;
  }
};

// A first-order autoregressive series of the given stationary RMS: each
// value keeps `keep` of the previous one plus fresh normal noise, so its
// correlation lasts about 1 / (1 - keep) frames. It starts stationary.
class SmoothNoise {
 public:
  SmoothNoise(double rms, double keep) : rms_(rms), keep_(keep) {}
  double next(ClipRng &rng) {
    double noise = rng.gaussian() * rms_;
    value_ = started_ ? keep_ * value_ + std::sqrt(1.0 - keep_ * keep_) * noise : noise;
    started_ = true;
    return value_;
  }

 private:
  double rms_;
  double keep_;
  double value_ = 0.0;
  bool started_ = false;
};

// The shake by its parts, each from its own seed so that one part can be
// changed without moving the others: a slow wander (a walk whose speed
// changes over about 30 frames), a tremor (fast, over about 3 frames) on
// both axes, and turns.
class ShakeParts {
 public:
  explicit ShakeParts(const ClipSpec &clip_spec)
      : wander_rng_(clip_spec.wander_seed),
        tremor_rng_(clip_spec.tremor_seed),
        turn_rng_(clip_spec.turn_seed),
        wander_x_(clip_spec.wander, 0.97),
        wander_y_(clip_spec.wander, 0.97),
        tremor_x_(clip_spec.tremor, 0.7),
        tremor_y_(clip_spec.tremor, 0.7),
        turn_(clip_spec.turns * (3.141592653589793 / 180.0), 0.7),
        wander_(clip_spec.wander > 0.0),
        tremor_(clip_spec.tremor > 0.0),
        turns_(clip_spec.turns > 0.0) {}

  void add_to(CameraPose &pose, int frame) {
    if (wander_) {
      // The walk starts where the camera starts; its speed is the series.
      double vx = wander_x_.next(wander_rng_);
      double vy = wander_y_.next(wander_rng_);
      if (frame > 0) {
        walk_x_ += vx;
        walk_y_ += vy;
      }
      pose.x += walk_x_;
      pose.y += walk_y_;
    }
    if (tremor_) {
      pose.x += tremor_x_.next(tremor_rng_);
      pose.y += tremor_y_.next(tremor_rng_);
    }
    if (turns_) pose.angle += turn_.next(turn_rng_);
  }

 private:
  ClipRng wander_rng_, tremor_rng_, turn_rng_;
  SmoothNoise wander_x_, wander_y_, tremor_x_, tremor_y_, turn_;
  bool wander_, tremor_, turns_;
  double walk_x_ = 0.0, walk_y_ = 0.0;
};

}  // namespace

std::vector<CameraPose> camera_path(const ClipSpec &clip_spec) {
  std::vector<CameraPose> poses;
  int frames = clip_spec.frames > 0 ? clip_spec.frames : 0;
  poses.reserve(static_cast<std::size_t>(frames));
  ClipRng rng(clip_spec.seed);
  ShakeAxis sx, sy, sa;
  ShakeParts parts(clip_spec);
  bool shaking = clip_spec.shake > 0.0;
  for (int i = 0; i < frames; ++i) {
    CameraPose pose{clip_spec.step_dx * i, clip_spec.step_dy * i, clip_spec.step_angle * i};
    if (shaking) {
      pose.x += sx.advance(rng, clip_spec.shake);
      pose.y += sy.advance(rng, clip_spec.shake);
      pose.angle += sa.advance(rng, clip_spec.shake_angle);
    }
    parts.add_to(pose, i);
    poses.push_back(pose);
  }
  return poses;
}

CameraPose halfway_to_next(const std::vector<CameraPose> &poses, int i) {
  const std::size_t at = static_cast<std::size_t>(i);
  const CameraPose &here = poses[at];
  if (poses.size() < 2) return here;
  const bool last = at + 1 >= poses.size();
  const CameraPose &from = last ? poses[at - 1] : here;
  const CameraPose &to = last ? here : poses[at + 1];
  return CameraPose{here.x + (to.x - from.x) / 2, here.y + (to.y - from.y) / 2,
                    here.angle + (to.angle - from.angle) / 2};
}

ClipMotion motion_between(const CameraPose &previous, const CameraPose &current, int frame) {
  // Frame i shows T(c_i + R(t_i) p); the same texture point in frame i-1 is
  // at q with c_{i-1} + R(t_{i-1}) q = c_i + R(t_i) p, so
  // q = R(t_i - t_{i-1}) p + R(-t_{i-1}) (c_i - c_{i-1}).
  double ex = current.x - previous.x;
  double ey = current.y - previous.y;
  double c = std::cos(previous.angle);
  double s = std::sin(previous.angle);
  return ClipMotion{frame, c * ex + s * ey, -s * ex + c * ey, current.angle - previous.angle};
}

bool fine_frame_times(const ClipSpec &clip_spec) { return clip_spec.vfr || clip_spec.rate_change_frame > 0; }

namespace {

std::vector<long long> rate_change_ticks(const ClipSpec &clip_spec) {
  std::vector<long long> ticks;
  const long long change =
      static_cast<long long>(clip_spec.rate_change_frame) * kVfrTicksPerSecond * clip_spec.fps_den / clip_spec.fps_num;
  for (int i = 0; i < clip_spec.frames; ++i) {
    if (i < clip_spec.rate_change_frame) {
      ticks.push_back(static_cast<long long>(i) * kVfrTicksPerSecond * clip_spec.fps_den / clip_spec.fps_num);
    } else {
      ticks.push_back(change + static_cast<long long>(i - clip_spec.rate_change_frame) * kVfrTicksPerSecond /
                                   clip_spec.rate_change_fps);
    }
  }
  return ticks;
}

}  // namespace

std::vector<long long> vfr_ticks(const ClipSpec &clip_spec) {
  if (clip_spec.rate_change_frame > 0) return rate_change_ticks(clip_spec);
  // Nominal slot i starts at i / fps. Each frame lands within a quarter of a
  // frame interval of its slot, and now and then a slot is skipped (a gap),
  // so the times stay strictly increasing but irregular.
  std::vector<long long> ticks;
  int frames = clip_spec.frames > 0 ? clip_spec.frames : 0;
  ticks.reserve(static_cast<std::size_t>(frames));
  ClipRng rng(clip_spec.seed ^ 0x5EEDF00DULL);
  double interval = static_cast<double>(kVfrTicksPerSecond) * clip_spec.fps_den / clip_spec.fps_num;
  long long slot = 0;
  long long last = -1;
  for (int i = 0; i < frames; ++i) {
    if (i > 0 && rng.unit() < 0.1) ++slot;
    double jitter = i > 0 ? rng.symmetric() * 0.25 * interval : 0.0;
    long long t = std::llround(static_cast<double>(slot) * interval + jitter);
    if (t <= last) t = last + 1;
    ticks.push_back(t);
    last = t;
    ++slot;
  }
  return ticks;
}

std::vector<ClipMotion> clip_motion(const ClipSpec &clip_spec) { return motion_along(camera_path(clip_spec)); }

std::vector<ClipMotion> motion_along(const std::vector<CameraPose> &poses) {
  std::vector<ClipMotion> motion;
  motion.reserve(poses.size());
  for (std::size_t i = 0; i < poses.size(); ++i) {
    if (i == 0) {
      motion.push_back(ClipMotion{0, 0.0, 0.0, 0.0});
    } else {
      motion.push_back(motion_between(poses[i - 1], poses[i], static_cast<int>(i)));
    }
  }
  return motion;
}

std::vector<long long> dropped_frame_slots(const ClipSpec &clip_spec) {
  std::vector<long long> slots;
  int frames = clip_spec.frames > 0 ? clip_spec.frames : 0;
  ClipRng rng(clip_spec.seed ^ 0xD20BF2A3ULL);
  long long slot = 0;
  for (int i = 0; i < frames; ++i) {
    slots.push_back(slot);
    slot += 1 + static_cast<long long>(rng.unit() * (clip_spec.drop_frames + 1));
  }
  return slots;
}

std::vector<double> clip_frame_times(const ClipSpec &clip_spec) {
  std::vector<double> times;
  int frames = clip_spec.frames > 0 ? clip_spec.frames : 0;
  if (clip_spec.fps_num <= 0 || clip_spec.fps_den <= 0) return times;
  if (fine_frame_times(clip_spec)) {
    for (long long t : vfr_ticks(clip_spec)) times.push_back(static_cast<double>(t) / kVfrTicksPerSecond);
  } else if (clip_spec.drop_frames > 0) {
    for (long long slot : dropped_frame_slots(clip_spec))
      times.push_back(static_cast<double>(slot) * clip_spec.fps_den / clip_spec.fps_num);
  } else {
    for (int i = 0; i < frames; ++i) {
      times.push_back(static_cast<double>(i) * clip_spec.fps_den / clip_spec.fps_num);
    }
  }
  return times;
}
