// How the passes end when they do not succeed: stopped at each point where
// they look at the cancel request (in both modes of a stabilization), on a
// full disk, when the input cannot be read to its end, and when its audio
// cannot be encoded or stored. Each way leaves no file behind but what stood
// there before, and (in the sanitizer build) nothing allocated; each gives
// its cause, and a full disk is named.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

extern "C" {
#include <libavutil/error.h>
}

#include "media/open_file.h"
#include "mux/audio.h"
#include "pipeline/analysis_pass.h"
#include "pipeline/stabilize_pass.h"
#include "support/pass_runs.h"
#include "support/clips.h"
#include "support/test_support.h"
#include "videostabilizer.h"

namespace {

std::string clip_with_audio(const char *name) {
  ClipSpec clip_spec = small_clip(12);
  clip_spec.shake = 3;
  clip_spec.audio_codec = "aac";
  return make_clip(name, clip_spec);
}

// The two modes of a stabilization: the default moving average, and the
// "optical" mode, whose measuring pass decodes the input once more before
// the rendering pass.
enum class Mode { Default, Optical };

const char *mode_name(Mode mode) { return mode == Mode::Optical ? "optical" : "default"; }

// Stops a pass at its first, second, third ... look at the cancel request
// until it runs to its end; every stopped run ends cancelled with nothing
// written and no error text. Returns how many looks the whole run made.
template <typename Run>
int cancel_at_every_look(TempDir &dir, const std::vector<std::string> &before, Run run) {
  for (int look = 1; look < 10000; ++look) {
    JobControl control;
    control.cancel_at_look = look;
    JobError error;
    PassOutcome outcome = run(control, &error);
    if (outcome == PassOutcome::Done) return look - 1;
    EXPECT_EQ(outcome, PassOutcome::Cancelled) << "look " << look;
    EXPECT_EQ(error.cause.kind, ErrorCause::Cancelled) << "look " << look;
    EXPECT_STREQ(error.job, "") << "look " << look;
    EXPECT_STREQ(error.process, "") << "look " << look;
    EXPECT_EQ(dir.names(), before) << "look " << look;
  }
  ADD_FAILURE() << "the pass never got to its end";
  return 0;
}

TEST(JobFailures, AnAnalysisCancelledAtEachLookWritesNothing) {
  const std::string input = clip_with_audio("cancel.mp4");
  TempDir dir;
  const std::string trf = dir.file("a.trf"), settings = dir.file("a.json");
  int looks = cancel_at_every_look(dir, {}, [&](const JobControl &control, JobError *error) {
    AnalysisResult r = analyze_into(input, trf, settings, control);
    *error = r.error;
    return r.outcome;
  });
  // Before the first packet, after each packet, at the end of the input, at the finish.
  EXPECT_GT(looks, 12);
}

// The optical mode looks at the request in its measuring pass too (after
// each packet and at the end of the input), before the output exists.
TEST(JobFailures, AStabilizationCancelledAtEachLookLeavesTheOutputAsItWas) {
  const std::string input = clip_with_audio("cancel.mp4");
  TempDir dir;
  const std::string trf = dir.file("a.trf"), output = dir.file("out.mkv");
  ASSERT_EQ(analyze_into(input, trf, dir.file("a.json")).outcome, PassOutcome::Done);
  int default_looks = 0;
  for (Mode mode : {Mode::Default, Mode::Optical}) {
    SCOPED_TRACE(mode_name(mode));
    write_file(output, "an earlier file");
    const std::vector<std::string> before = dir.names();
    int looks = cancel_at_every_look(dir, before, [&](const JobControl &control, JobError *error) {
      StabilizeResult r = stabilize_into(input, output, trf, control, mode == Mode::Optical);
      *error = r.error;
      if (r.outcome != PassOutcome::Done) {
        EXPECT_TRUE(read_file(output) == "an earlier file");
      }
      return r.outcome;
    });
    // After each of the 12 video packets (and the audio ones) of every
    // reading of the input.
    if (mode == Mode::Default) {
      default_looks = looks;
      EXPECT_GT(looks, 12);
    } else {
      EXPECT_GT(looks, default_looks + 12);
    }
    EXPECT_TRUE(read_file(output) != "an earlier file");
  }
}

// A full disk, in a child whose files cannot grow past a limit.
TEST(JobFailures, AFullDiskFailsTheStabilizationAndKeepsTheOldOutput) {
  const std::string input = clip_with_audio("full.mp4");
  TempDir dir;
  const std::string trf = dir.file("a.trf");
  ASSERT_EQ(analyze_into(input, trf, dir.file("a.json")).outcome, PassOutcome::Done);
  struct Case {
    const char *name;
    long long limit;
  } cases[] = {{"nothing can be written", 0}, {"the disk fills before the end", 4000}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *ext : {".mp4", ".mkv", ".ts"}) {
      SCOPED_TRACE(ext);
      const std::string output = dir.file(std::string("out") + ext);
      write_file(output, "an earlier file");
      const std::vector<std::string> before = dir.names();
      int rc = run_with_file_size_limit(c.limit, [&] {
        StabilizeResult r = stabilize_into(input, output, trf);
        if (r.outcome != PassOutcome::Failed) return 1;
        std::string message = r.error.job;
        // Where the disk runs full decides which write sees it first.
        if (message == "write header failed" || message == "encode error" || message == "write trailer failed")
          return 0;
        std::fprintf(stderr, "failed with: %s\n", message.c_str());
        return 2;
      });
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(read_file(output), "an earlier file");
      EXPECT_EQ(dir.names(), before);
    }
  }
}

// A disk that fills up, at the end of a small output (the trailer's writes
// find no room) or within a larger one (a packet's write, then the
// trailer's): the job's text is the one the interface documents, its cause
// the first failed write with the system's error, and the process-wide text
// says which write failed last and why.
TEST(JobFailures, AFullDiskIsNamedWithItsReason) {
  struct Case {
    const char *name;
    std::string input;
    const char *job_text;
    const char *process_text;
  } cases[] = {
      {"the end of the file finds no room", clip_with_audio("named_full.mp4"), "write trailer failed",
       "write trailer failed: No space left on device"},
      {"a packet finds no room", big_clip(), "encode error", "write trailer failed: No space left on device"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir, disk;
    const std::string trf = dir.file("a.trf");
    ASSERT_EQ(analyze_into(c.input, trf, dir.file("a.json")).outcome, PassOutcome::Done);
    int rc = run_on_small_disk(disk.path(), 4096, [&] {
      StabilizeResult r = stabilize_into(c.input, disk.file("out.mkv"), trf);
      int failed = 0;
      if (r.outcome != PassOutcome::Failed) failed |= 1;
      if (std::string(r.error.job) != c.job_text) failed |= 2;
      if (std::string(r.error.process) != c.process_text) failed |= 4;
      if (r.error.cause.kind != ErrorCause::WriteFailed || r.error.cause.code != AVERROR(ENOSPC)) failed |= 8;
      if (!folder_names(disk.path()).empty()) failed |= 16;  // nothing left on the disk
      if (failed) std::fprintf(stderr, "job: %s\nprocess: %s\n", r.error.job, r.error.process);
      return failed;
    });
    if (rc == kNoSmallDisk) GTEST_SKIP() << "no small disk can be mounted here (no mount privilege); skipping";
    EXPECT_EQ(rc, 0);
  }
}

// The transforms file is written first, then the settings file: a disk that
// holds the one but not the other.
TEST(JobFailures, AFullDiskFailsTheAnalysisWithoutPartialFiles) {
  const std::string input = make_clip("analysis_full.mp4", small_clip(10));
  TempDir dir;
  const std::string trf = dir.file("a.trf"), settings = dir.file("a.json");
  ASSERT_EQ(analyze_into(input, trf, settings).outcome, PassOutcome::Done);
  const long long trf_size = static_cast<long long>(read_file(trf).size());
  const long long settings_size = static_cast<long long>(read_file(settings).size());
  std::remove(trf.c_str());
  std::remove(settings.c_str());
  // A long input path makes the settings file the larger of the two.
  std::string deep = dir.path();
  while (deep.size() < 700) deep += "/" + std::string(100, 'd');
  std::filesystem::create_directories(deep);
  const std::string long_input = deep + "/clip.mp4";
  std::filesystem::copy_file(input, long_input);
  ASSERT_GT(settings_size + 700, trf_size);

  struct Case {
    const char *name;
    long long limit;
    std::string message;
    bool trf_stays;
  } cases[] = {
      {"the transforms file does not fit", trf_size - 1, "cannot write transforms " + trf, false},
      {"the settings file does not fit", trf_size, "cannot write settings " + settings, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_file(settings, "an earlier settings file");
    int rc = run_with_file_size_limit(c.limit, [&] {
      AnalysisResult r = analyze_into(long_input, trf, settings);
      if (r.outcome != PassOutcome::Failed) return 1;
      return std::string(r.error.job) == c.message ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(file_exists(trf), c.trf_stays);
    EXPECT_EQ(read_file(settings), "an earlier settings file");
    std::remove(trf.c_str());
  }
}

// A read error in the middle of the file is no end of the input: the job
// fails instead of passing off what it read so far as the whole video.
TEST(JobFailures, AReadErrorMidFileFailsBothPasses) {
  ClipSpec clip_spec = small_clip(40);
  clip_spec.shake = 3;
  const std::string input = make_clip("read_error.ts", clip_spec);
  TempDir dir;
  const std::string trf = dir.file("a.trf");
  ASSERT_EQ(analyze_into(input, trf, dir.file("a.json")).outcome, PassOutcome::Done);
  std::remove(dir.file("a.json").c_str());
  const long long half = static_cast<long long>(read_file(input).size()) / 2;

  set_media_read_failure_after(half);
  AnalysisResult a = analyze_into(input, dir.file("b.trf"), dir.file("b.json"));
  StabilizeResult s = stabilize_into(input, dir.file("out.mp4"), trf);
  // The optical mode's measuring pass meets the error before the output exists.
  StabilizeResult optical = stabilize_into(input, dir.file("optical.mp4"), trf, JobControl{}, true);
  set_media_read_failure_after(-1);

  EXPECT_EQ(a.outcome, PassOutcome::Failed);
  EXPECT_STREQ(a.error.job, "read failed: Input/output error");
  EXPECT_STREQ(a.error.process, "read failed: Input/output error");
  EXPECT_EQ(a.error.cause.kind, ErrorCause::ReadFailed);
  EXPECT_EQ(a.error.cause.code, AVERROR(EIO));
  for (const StabilizeResult *r : {&s, &optical}) {
    SCOPED_TRACE(r == &s ? "default" : "optical");
    EXPECT_EQ(r->outcome, PassOutcome::Failed);
    EXPECT_STREQ(r->error.job, "read failed: Input/output error");
    EXPECT_STREQ(r->error.process, "read failed: Input/output error");
    EXPECT_EQ(r->error.cause.kind, ErrorCause::ReadFailed);
  }
  EXPECT_EQ(dir.names(), std::vector<std::string>{"a.trf"});
}

// A copy of an AVI clip whose audio is float PCM (stream 1) with every
// sample made "not a number".
std::string with_nan_audio(const std::string &clip, const std::string &path) {
  std::string data = read_file(clip);
  const std::size_t movi = data.find("movi");
  if (movi == std::string::npos || movi < 8) return {};
  auto le32 = [&data](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(data[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(data[at + 1])) << 8 |
           static_cast<std::size_t>(static_cast<unsigned char>(data[at + 2])) << 16 |
           static_cast<std::size_t>(static_cast<unsigned char>(data[at + 3])) << 24;
  };
  const std::size_t end = std::min(data.size(), movi - 4 + 4 + le32(movi - 4));
  const std::string nan_le("\x00\x00\xc0\x7f", 4);
  int chunks = 0;
  for (std::size_t at = movi + 4; at + 8 <= end;) {
    const std::size_t size = le32(at + 4);
    if (at + 8 + size > end) break;
    if (data.compare(at, 4, "01wb") == 0) {
      for (std::size_t i = 0; i + 4 <= size; i += 4) data.replace(at + 8 + i, 4, nan_le);
      ++chunks;
    }
    at += 8 + size + (size & 1);
  }
  if (chunks == 0) return {};
  write_file(path, data);
  return path;
}

// Decoded audio that the encoder refuses is not dropped from an output
// reported as done: the job fails as it does for a refused video frame.
TEST(JobFailures, AudioTheEncoderRefusesFailsTheStabilization) {
  ClipSpec clip_spec = small_clip(12);
  clip_spec.shake = 3;
  clip_spec.audio_codec = "pcm_f32le";
  const std::string clip = make_clip("float_audio.avi", clip_spec);
  TempDir dir;
  const std::string trf = dir.file("a.trf");
  ASSERT_EQ(analyze_into(clip, trf, dir.file("a.json")).outcome, PassOutcome::Done);
  const std::string input = with_nan_audio(clip, dir.file("nan_audio.avi"));
  ASSERT_FALSE(input.empty());
  const std::string output = dir.file("out.mkv");
  ASSERT_EQ(stabilize_into(clip, output, trf).outcome, PassOutcome::Done);  // the same clip with its tone
  write_file(output, "an earlier file");
  const std::vector<std::string> before = dir.names();

  StabilizeResult r = stabilize_into(input, output, trf);
  EXPECT_EQ(r.outcome, PassOutcome::Failed);
  EXPECT_STREQ(r.error.job, "encode error");
  EXPECT_TRUE(read_file(output) == "an earlier file");
  EXPECT_EQ(dir.names(), before);
}

// Audio samples that find no memory (the sample queue cannot grow, an
// encoder frame gets no buffer), at each place where the audio stage stores
// samples in turn: the job fails with "oom" and leaves nothing behind.
TEST(JobFailures, AudioSamplesWithoutMemoryFailTheStabilization) {
  const std::string input = clip_with_audio("audio_memory.mp4");
  TempDir dir;
  const std::string trf = dir.file("a.trf"), output = dir.file("out.mkv");
  ASSERT_EQ(analyze_into(input, trf, dir.file("a.json")).outcome, PassOutcome::Done);
  write_file(output, "an earlier file");
  const std::vector<std::string> before = dir.names();
  int stores = 0;
  for (; stores < 10000; ++stores) {
    set_audio_sample_store_failure_after(stores);
    StabilizeResult r = stabilize_into(input, output, trf);
    set_audio_sample_store_failure_after(-1);
    if (r.outcome == PassOutcome::Done) break;
    EXPECT_EQ(r.outcome, PassOutcome::Failed) << "store " << stores;
    EXPECT_STREQ(r.error.job, "oom") << "store " << stores;
    EXPECT_TRUE(read_file(output) == "an earlier file") << "store " << stores;
    EXPECT_EQ(dir.names(), before) << "store " << stores;
  }
  // 0.4 s of audio at 48 kHz: about 19 decoded frames queued and as many
  // encoder frames, then the flush's.
  EXPECT_GT(stores, 30);
  EXPECT_TRUE(read_file(output) != "an earlier file");
}

}  // namespace

namespace {

// Through the interface, as a host sees it: an 8 MB clip whose output may
// not grow past 300 KB is a failed stabilization, not a short one reported
// as done.
TEST(JobFailures, AStabilizationOnAFullDiskIsNotReportedAsDone) {
  const std::string input = big_clip();
  ASSERT_GT(read_file(input).size(), 5u * 1024 * 1024);
  TempDir dir;
  const std::string output = dir.file("out.mp4");
  const std::string options = "{\"transforms\":\"" + dir.file("a.trf") + "\"}";
  ASSERT_EQ(analyze_into(input, dir.file("a.trf"), dir.file("a.json")).outcome, PassOutcome::Done);
  int rc = run_with_file_size_limit(300 * 1024, [&] {
    const char *json = nullptr;
    if (videostabilizer_stabilize(input.c_str(), output.c_str(), options.c_str(), &json) != 0) return 1;
    return std::string(videostabilizer_last_error()) == "encode error" ? 0 : 2;
  });
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(file_exists(output));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"a.json", "a.trf"}));
}

// A host that follows its job reads the reason of a full disk in the
// process-wide text once the job has failed.
TEST(JobFailures, AFullDiskIsNamedInTheProcessWideText) {
  const std::string input = clip_with_audio("named_full_host.mp4");
  TempDir dir, disk;
  ASSERT_EQ(analyze_into(input, dir.file("a.trf"), dir.file("a.json")).outcome, PassOutcome::Done);
  const std::string output = disk.file("out.mp4");
  const std::string options = "{\"transforms\":\"" + dir.file("a.trf") + "\"}";
  int rc = run_on_small_disk(disk.path(), 4096, [&] {
    int id = videostabilizer_stabilize_start(input.c_str(), output.c_str(), options.c_str());
    if (id < 0) return 1;
    int state;
    while ((state = videostabilizer_status(id)) == VIDEOSTABILIZER_RUNNING) usleep(10000);
    const std::string last_error = videostabilizer_last_error();
    videostabilizer_free(id);
    if (state != VIDEOSTABILIZER_FAILED) return 2;
    if (last_error != "write trailer failed: No space left on device") {
      std::fprintf(stderr, "process-wide text: %s\n", last_error.c_str());
      return 3;
    }
    return 0;
  });
  if (rc == kNoSmallDisk) GTEST_SKIP() << "no small disk can be mounted here (no mount privilege); skipping";
  EXPECT_EQ(rc, 0);
}

}  // namespace
