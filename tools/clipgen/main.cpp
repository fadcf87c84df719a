// vs_clipgen: writes a deterministic test clip (see clipgen.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/log.h>
#include <libavutil/parseutils.h>
#include <libavutil/rational.h>
}

#include "clipgen/clipgen.h"

namespace {

// Prints the option list to the given stream: stdout for --help, stderr when --out is missing.
void usage(std::FILE *to) {
  std::fprintf(to,
               "usage: vs_clipgen --out PATH [options]\n"
               "\n"
               "Writes a short clip of a textured scene seen by a moving camera; the\n"
               "container follows the extension of PATH (mp4, mkv, mov, avi, ts).\n"
               "\n"
               "  --out PATH            output file (required)\n"
               "  --size WxH            picture size (default 320x240)\n"
               "  --fps N | N/D | X.Y   frame rate (default 30; e.g. 30000/1001, 12.5)\n"
               "  --frames N            number of frames (default 30)\n"
               "  --codec NAME          h264 (B-frames), h264-nob, hevc, mpeg4, or an FFmpeg encoder\n"
               "                        name such as ffv1, png, libx264rgb (default h264)\n"
               "  --pix-fmt NAME        pixel format (default yuv420p; e.g. yuv422p, yuv444p,\n"
               "                        rgb24 with h264 uses libx264rgb)\n"
               "  --preset NAME         libx264 preset (default ultrafast)\n"
               "  --bitrate N           video bit rate in bits/s (default: quality-based)\n"
               "  --threads N           encoder threads (default 1, bit-exact output)\n"
               "  --vfr                 irregular frame times (jitter and gaps)\n"
               "  --drop-frames N       a capture dropping frames: time base one frame, up\n"
               "                        to N slots skipped after each frame\n"
               "  --sar N:D             sample aspect ratio (non-square pixels)\n"
               "  --bt709               tag the video BT.709 (primaries, transfer, matrix)\n"
               "  --chroma-loc NAME     tag where chroma sits: left, center, topleft, ...\n"
               "  --transfer pq|hlg     HDR: tag the video BT.2020 with the PQ or HLG transfer\n"
               "  --hdr-side-data       mastering display and light level as stream side data\n"
               "  --hdr-sei             the same in the bitstream's SEI (libx264, libx265)\n"
               "  --rotation DEGREES    players turn the picture by this (display matrix)\n"
               "  --interlaced tt|bb    interlaced fields, half a frame apart, top or bottom first\n"
               "  --black N             make the first N frames flat black\n"
               "  --two-video           add a second, half-size video stream\n"
               "  --faststart           mp4/mov: put the index at the front\n"
               "  --shake PIXELS        camera shake: random walk + jitter amplitude (default 0)\n"
               "  --shake-angle RAD     turn amplitude of the shake (default 0.005)\n"
               "  --step DX,DY          fixed camera step per frame in pixels\n"
               "  --step-angle RAD      fixed camera turn per frame\n"
               "  --seed N              seed of the texture, shake and frame times (default 1)\n"
               "  --wander PIXELS       slow wander: RMS speed of a random walk, pixels per frame\n"
               "  --tremor PIXELS       tremor: per-axis RMS, pixels\n"
               "  --turns DEGREES       turns: RMS angle, degrees\n"
               "  --wander-seed N, --tremor-seed N, --turn-seed N\n"
               "                        seeds of those three parts (default 11, 12, 13)\n"
               "  --moving-object       a textured rectangle, a quarter of the picture, crossing it\n"
               "                        (the same as --object cross)\n"
               "  --object cross|wander a textured rectangle in front of the scene: crossing the\n"
               "                        picture, or on a path of its own (drifts, turns, sudden\n"
               "                        moves, out of the picture and back)\n"
               "  --object-size SHARE   its share of the picture's area (default 0.25)\n"
               "  --object-seed N       seed of its path (default 21)\n"
               "  --background-contrast SHARE\n"
               "                        the background's contrast, 0 to 1 (default 1; low:\n"
               "                        little texture)\n"
               "  --cut FRAME           a different scene from that frame on\n"
               "  --fade START,FRAMES   fade to black and back over FRAMES frames from START\n"
               "  --audio NAME          add a tone: aac, mp3, ac3, opus, pcm or an encoder name\n"
               "  --audio-rate N        sample rate (default 48000)\n"
               "  --audio-layout NAME   mono, stereo, 5.1, ... (default stereo)\n"
               "  --audio-first         put the audio stream before the video\n"
               "  --audio-delay SECONDS start of the tone relative to the first video frame\n"
               "                        (negative: the video starts later)\n"
               "  --audio-jump AT:SHIFT  from AT seconds of the tone on, its timestamps move by\n"
               "                        SHIFT seconds (> 0 a gap, < 0 an overlap); repeatable\n"
               "  --no-video            write the audio stream only\n"
               "  --motion-csv PATH     write the true motion (frame,dx,dy,angle) there\n"
               "  --help                show this text\n");
}

// Accepts only a whole string holding one base-10 integer: "12" parses, while "", "12x" and "1.5"
// fail because end either did not move or stops short of the terminator. Range checks are left to
// each option.
bool parse_int(const char *text, long long *value) {
  char *end = nullptr;
  *value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0';
}

// Same rule as parse_int for a floating value: "0.5" and "1e-3" parse, "0.5px" does not.
bool parse_double(const char *text, double *value) {
  char *end = nullptr;
  *value = std::strtod(text, &end);
  return end != text && *end == '\0';
}

// Reports a rejected option value and returns the usage-error exit status 2, which main passes
// straight back.
int bad(const char *option, const char *value) {
  std::fprintf(stderr, "vs_clipgen: bad value for %s: %s\n", option, value);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  // Only FFmpeg errors reach stderr, so the libraries' lesser messages do not mix with this tool's
  // own.
  av_log_set_level(AV_LOG_ERROR);
  ClipSpec clip_spec;
  // Options are read left to right; a repeated option overwrites the earlier value, except
  // --audio-jump, which appends. An error returns at once, so any option after a bad one, --help
  // included, is never seen.
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    // Help ends the run with status 0 before any file is written, even when --out is missing.
    if (option == "--help" || option == "-h") {
      usage(stdout);
      return 0;
    }
    // Options without a value.
    if (option == "--vfr") { clip_spec.vfr = true; continue; }
    if (option == "--bt709") { clip_spec.bt709 = true; continue; }
    if (option == "--two-video") { clip_spec.two_video = true; continue; }
    if (option == "--audio-first") { clip_spec.audio_first = true; continue; }
    if (option == "--faststart") { clip_spec.faststart = true; continue; }
    if (option == "--hdr-side-data") { clip_spec.hdr_side_data = true; continue; }
    if (option == "--hdr-sei") { clip_spec.hdr_sei = true; continue; }
    if (option == "--no-video") { clip_spec.video = false; continue; }
    // The same as --object cross; whichever of the two comes last decides the object's motion.
    if (option == "--moving-object") { clip_spec.object = ClipSpec::ObjectMotion::Cross; continue; }

    // Every option that takes a value must be listed here, or it is reported as unknown before the
    // branches below are reached.
    static const char *const kValued[] = {"--out", "--size", "--fps", "--frames", "--codec", "--pix-fmt",
                                          "--preset", "--bitrate", "--threads", "--black", "--shake",
                                          "--shake-angle", "--step", "--step-angle", "--seed", "--audio",
                                          "--audio-rate", "--audio-layout", "--audio-delay", "--motion-csv",
                                          "--wander", "--tremor", "--turns", "--wander-seed", "--tremor-seed",
                                          "--turn-seed", "--cut", "--fade",
                                          "--drop-frames", "--sar", "--audio-jump", "--chroma-loc",
                                          "--object", "--object-size", "--object-seed", "--background-contrast",
                                          "--transfer", "--rotation", "--interlaced"};
    bool valued = false;
    for (const char *name : kValued) valued = valued || option == name;
    // Anything else, a stray positional argument included, ends the run with status 2.
    if (!valued) {
      std::fprintf(stderr, "vs_clipgen: unknown option %s (see --help)\n", option.c_str());
      return 2;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "vs_clipgen: %s needs a value (see --help)\n", option.c_str());
      return 2;
    }
    // The value is consumed by advancing i, so the loop's own increment moves past it to the next
    // option.
    const char *value = argv[++i];
    long long n = 0;
    double d = 0.0;
    if (option == "--out") {
      clip_spec.out_path = value;
    } else if (option == "--size") {
      int w = 0, h = 0;
      char tail = 0;
      // sscanf returns 2 only when nothing follows the height: "320x240" gives w = 320 and h =
      // 240, while "320x240p" also fills tail and returns 3, and "320" returns 1; both are
      // rejected.
      if (std::sscanf(value, "%dx%d%c", &w, &h, &tail) != 2 || w < 1 || h < 1) return bad("--size", value);
      clip_spec.width = w;
      clip_spec.height = h;
    } else if (option == "--fps") {
      AVRational rate{0, 1};
      // av_parse_video_rate takes N, N/D or a decimal such as 12.5, which becomes 25/2; zero or
      // negative rates are refused here.
      if (av_parse_video_rate(&rate, value) < 0 || rate.num <= 0 || rate.den <= 0) return bad("--fps", value);
      // Reduces the rate to lowest terms with both parts at most 1 << 30, so "60/2" is stored as
      // 30/1.
      av_reduce(&rate.num, &rate.den, rate.num, rate.den, 1 << 30);
      clip_spec.fps_num = rate.num;
      clip_spec.fps_den = rate.den;
    } else if (option == "--drop-frames") {
      // The same 0..1000 bound that check_spec applies.
      if (!parse_int(value, &n) || n < 0 || n > 1000) return bad("--drop-frames", value);
      clip_spec.drop_frames = static_cast<int>(n);
    } else if (option == "--sar") {
      int num = 0, den = 0;
      char tail = 0;
      // Unlike the default sar_num of 0 (unset), a ratio given here must have both parts at least
      // 1.
      if (std::sscanf(value, "%d:%d%c", &num, &den, &tail) != 2 || num < 1 || den < 1) return bad("--sar", value);
      clip_spec.sar_num = num;
      clip_spec.sar_den = den;
    } else if (option == "--chroma-loc") {
      clip_spec.chroma_location = value;
    } else if (option == "--audio-jump") {
      ClipSpec::AudioJump jump{};
      char tail = 0;
      // Only the start is checked here; the shift's one-hour bound is left to check_spec.
      if (std::sscanf(value, "%lf:%lf%c", &jump.at, &jump.shift, &tail) != 2 || !(jump.at >= 0.0))
        return bad("--audio-jump", value);
      clip_spec.audio_jumps.push_back(jump);
    } else if (option == "--frames") {
      // At most a million frames, which also keeps the count within int.
      if (!parse_int(value, &n) || n < 1 || n > 1000000) return bad("--frames", value);
      clip_spec.frames = static_cast<int>(n);
    } else if (option == "--codec") {
      clip_spec.video_codec = value;
    } else if (option == "--pix-fmt") {
      clip_spec.pix_fmt = value;
    } else if (option == "--preset") {
      clip_spec.preset = value;
    } else if (option == "--bitrate") {
      if (!parse_int(value, &n) || n < 0) return bad("--bitrate", value);
      clip_spec.bitrate = n;
    } else if (option == "--threads") {
      // 0 to 64 threads; the default of 1 keeps the output bit-exact.
      if (!parse_int(value, &n) || n < 0 || n > 64) return bad("--threads", value);
      clip_spec.threads = static_cast<int>(n);
    } else if (option == "--black") {
      if (!parse_int(value, &n) || n < 0) return bad("--black", value);
      // A count above a million is clamped rather than rejected; since write_clip blacks out frame
      // i when i < black_frames, any count at or above the frame count blacks out the whole clip.
      clip_spec.black_frames = static_cast<int>(n > 1000000 ? 1000000 : n);
    } else if (option == "--shake") {
      // Negative amplitudes are refused.
      if (!parse_double(value, &d) || d < 0) return bad("--shake", value);
      clip_spec.shake = d;
    } else if (option == "--shake-angle") {
      if (!parse_double(value, &d) || d < 0) return bad("--shake-angle", value);
      clip_spec.shake_angle = d;
    } else if (option == "--step") {
      double dx = 0, dy = 0;
      char tail = 0;
      // Two comma-separated numbers with nothing after them, such as "1.5,-2"; either may be
      // negative.
      if (std::sscanf(value, "%lf,%lf%c", &dx, &dy, &tail) != 2) return bad("--step", value);
      clip_spec.step_dx = dx;
      clip_spec.step_dy = dy;
    } else if (option == "--step-angle") {
      if (!parse_double(value, &d)) return bad("--step-angle", value);
      clip_spec.step_angle = d;
    } else if (option == "--seed") {
      // Seeds are read as signed 64-bit values, so only 0 to 2^63 - 1 can be given here although
      // the field is unsigned.
      if (!parse_int(value, &n) || n < 0) return bad("--seed", value);
      clip_spec.seed = static_cast<std::uint64_t>(n);
    } else if (option == "--wander" || option == "--tremor" || option == "--turns") {
      // The negated range test also rejects NaN; the ternary on the next line picks which of the
      // three fields receives the value.
      if (!parse_double(value, &d) || !(d >= 0.0 && d < 1e6)) return bad(option.c_str(), value);
      (option == "--wander" ? clip_spec.wander : option == "--tremor" ? clip_spec.tremor : clip_spec.turns) = d;
    } else if (option == "--wander-seed" || option == "--tremor-seed" || option == "--turn-seed") {
      // The same selection for the three part seeds, with the same non-negative rule as --seed.
      if (!parse_int(value, &n) || n < 0) return bad(option.c_str(), value);
      (option == "--wander-seed"   ? clip_spec.wander_seed
       : option == "--tremor-seed" ? clip_spec.tremor_seed
                                   : clip_spec.turn_seed) = static_cast<std::uint64_t>(n);
    } else if (option == "--object") {
      if (std::strcmp(value, "cross") == 0) {
        clip_spec.object = ClipSpec::ObjectMotion::Cross;
      } else if (std::strcmp(value, "wander") == 0) {
        clip_spec.object = ClipSpec::ObjectMotion::Wander;
      } else {
        return bad("--object", value);
      }
    } else if (option == "--object-size") {
      // The same 0.01 to 0.9 share that check_spec requires.
      if (!parse_double(value, &d) || !(d >= 0.01 && d <= 0.9)) return bad("--object-size", value);
      clip_spec.object_size = d;
    } else if (option == "--object-seed") {
      if (!parse_int(value, &n) || n < 0) return bad("--object-seed", value);
      clip_spec.object_seed = static_cast<std::uint64_t>(n);
    } else if (option == "--background-contrast") {
      if (!parse_double(value, &d) || !(d >= 0.0 && d <= 1.0)) return bad("--background-contrast", value);
      clip_spec.background_contrast = d;
    } else if (option == "--cut") {
      // A cut starts at frame 1 or later; 0, the default, means no cut and cannot be given here.
      if (!parse_int(value, &n) || n < 1 || n > 1000000) return bad("--cut", value);
      clip_spec.cut_frame = static_cast<int>(n);
    } else if (option == "--fade") {
      int start = 0, frames = 0;
      char tail = 0;
      // START,FRAMES with no trailing text; a fade must last at least one frame, so --fade 10,0 is
      // rejected.
      if (std::sscanf(value, "%d,%d%c", &start, &frames, &tail) != 2 || start < 0 || frames < 1) {
        return bad("--fade", value);
      }
      clip_spec.fade_start = start;
      clip_spec.fade_frames = frames;
    } else if (option == "--audio") {
      clip_spec.audio_codec = value;
    } else if (option == "--audio-rate") {
      // Sample rates from 1 to 768000 Hz.
      if (!parse_int(value, &n) || n < 1 || n > 768000) return bad("--audio-rate", value);
      clip_spec.audio_rate = static_cast<int>(n);
    } else if (option == "--audio-layout") {
      clip_spec.audio_layout = value;
    } else if (option == "--audio-delay") {
      // Strictly inside one hour either way, matching check_spec's bound on the absolute delay.
      if (!parse_double(value, &d) || !(d > -3600.0 && d < 3600.0)) return bad("--audio-delay", value);
      clip_spec.audio_delay = d;
    } else if (option == "--transfer") {
      // Stored unchecked; check_spec accepts only an empty value, "pq" or "hlg".
      clip_spec.transfer = value;
    } else if (option == "--interlaced") {
      // Stored unchecked; check_spec accepts only an empty value, "tt" or "bb".
      clip_spec.field_order = value;
    } else if (option == "--rotation") {
      // Any whole number of degrees from -360 to 360.
      if (!parse_int(value, &n) || n < -360 || n > 360) return bad("--rotation", value);
      clip_spec.rotation = static_cast<int>(n);
    } else if (option == "--motion-csv") {
      clip_spec.motion_csv = value;
    }
  }
  // Without an output path the full usage goes to stderr with status 2, rather than check_spec's
  // one-line reason.
  if (clip_spec.out_path.empty()) {
    usage(stderr);
    return 2;
  }
  std::string error;
  // Generation failures, including those check_spec finds, give status 1, distinct from the
  // command line's status 2.
  if (!generate_clip(clip_spec, &error)) {
    std::fprintf(stderr, "vs_clipgen: %s\n", error.c_str());
    return 1;
  }
  return 0;
}
