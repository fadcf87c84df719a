// Jobs on several host threads at once keep to themselves: a job ends with
// its own message, an ended job's report is read by many threads at once,
// and a blocking call never collects a job that another thread started in
// its slot. These run under ThreadSanitizer in CI, where a shared buffer
// written by two threads is reported even when both write the same bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "api/session_table.h"
#include "api/worker_thread.h"
#include "support/clips.h"
#include "support/fake_job.h"
#include "support/session_fixture.h"
#include "videostabilizer.h"

namespace {

using JobIsolation = SessionFixture;

bool starts_with(const std::string &text, const std::string &prefix) { return text.rfind(prefix, 0) == 0; }

std::string not_a_file_message(const std::string &path) { return "open input: " + path + " is not a regular file"; }

// Waits until the job of `id` has ended and gives its state.
int wait_end(int id) {
  int state;
  while ((state = videostabilizer_status(id)) == SESSION_RUNNING) std::this_thread::yield();
  return state;
}

}  // namespace

TEST_F(JobIsolation, TwoJobsFailingAtOnceEachEndWithTheirOwnMessage) {
  // Each failing job reads a directory of its own, so its message names it.
  constexpr int kRounds = 40;
  std::atomic<bool> stop{false};
  std::atomic<int> ended_with_own_message{0};
  auto failing = [&](bool analysis) {
    for (int round = 0; round < kRounds; ++round) {
      std::string input = file((analysis ? "a_" : "s_") + std::to_string(round));
      ASSERT_EQ(mkdir(input.c_str(), 0700), 0);
      std::string output = input + ".mp4";
      int id = analysis ? videostabilizer_analyze_start(input.c_str(), nullptr)
                        : videostabilizer_stabilize_start(input.c_str(), output.c_str(), nullptr);
      ASSERT_GE(id, 0) << videostabilizer_last_error();
      ASSERT_EQ(wait_end(id), SESSION_FAILED);
      EXPECT_EQ(std::string(videostabilizer_result(id)),
                "{\"ok\":false,\"error\":\"" + not_a_file_message(input) + "\"}");
      videostabilizer_free(id);
      ended_with_own_message.fetch_add(1);
    }
  };
  // A third thread starts and frees jobs meanwhile: its start calls empty
  // the process-wide text, its jobs fail with a message of their own.
  std::string missing = file("missing.mp4");
  std::thread churn([&] {
    while (!stop.load()) {
      int id = videostabilizer_analyze_start(missing.c_str(), nullptr);
      if (id >= 0) videostabilizer_free(id);
      // The process-wide text is always one whole message.
      std::string text = videostabilizer_last_error();
      EXPECT_TRUE(text.empty() || starts_with(text, "open input: ") || text == "too many sessions") << text;
    }
  });
  std::thread analyses(failing, true), stabilizations(failing, false);
  analyses.join();
  stabilizations.join();
  stop = true;
  churn.join();
  EXPECT_EQ(ended_with_own_message.load(), 2 * kRounds);
}

TEST_F(JobIsolation, ABlockingCallsFailureTextIsItsJobs) {
  // Two blocking calls failing at once: each returns its own job's message
  // (the process-wide text then holds one of the two, whole).
  std::string a = file("dir_a"), b = file("dir_b");
  ASSERT_EQ(mkdir(a.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(b.c_str(), 0700), 0);
  for (int round = 0; round < 20; ++round) {
    const char *json_a = "untouched", *json_b = "untouched";
    int ok_a = -1, ok_b = -1;
    std::thread ta([&] { ok_a = videostabilizer_analyze(a.c_str(), nullptr, &json_a); });
    std::thread tb([&] { ok_b = videostabilizer_analyze(b.c_str(), nullptr, &json_b); });
    ta.join();
    tb.join();
    EXPECT_EQ(ok_a, 0);
    EXPECT_EQ(ok_b, 0);
    EXPECT_EQ(json_a, nullptr);
    EXPECT_EQ(json_b, nullptr);
    std::string text = videostabilizer_last_error();
    EXPECT_TRUE(text == not_a_file_message(a) || text == not_a_file_message(b)) << text;
  }
}

TEST_F(JobIsolation, ManyThreadsReadOneEndedJobsReport) {
  FakeJob *job = new_job();
  int id = start_fake_job(SessionKind::Stabilize, file("in.mp4"), file("out.mp4"), "", job);
  ASSERT_GE(id, 0);
  finish_fake_job(id, job);
  const std::string expected = videostabilizer_result(id);
  ASSERT_TRUE(starts_with(expected, "{\"ok\":\"true\",\"output\":\"" + file("out.mp4") + "\"")) << expected;
  std::vector<std::thread> readers;
  for (int t = 0; t < 2; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) ASSERT_EQ(std::string(videostabilizer_result(id)), expected);
    });
  }
  for (std::thread &reader : readers) reader.join();
}

TEST_F(JobIsolation, ABlockingCallWhoseSlotIsFreedAndClaimedAgainLeavesTheNewJobAlone) {
  // One thread runs blocking analyses; another frees whatever job stands in
  // slot 0 and starts a job of its own, which may land in that very slot.
  // The blocking call either collects its own analysis or reports that its
  // job is gone; the other thread's job is never joined nor released by it.
  std::string clip = make_clip("isolation.mp4", small_clip(24));
  constexpr int kRounds = 12;
  std::atomic<bool> done{false};
  std::thread blocking([&] {
    for (int round = 0; round < kRounds; ++round) {
      std::string settings = file("settings_" + std::to_string(round) + ".json");
      const char *json = "untouched";
      int ok = videostabilizer_analyze(clip.c_str(), settings.c_str(), &json);
      if (ok == 1) {
        ASSERT_NE(json, nullptr);
        EXPECT_NE(std::string(json).find("\"settings_path\":\"" + settings + "\"}"), std::string::npos) << json;
      } else {
        EXPECT_EQ(json, nullptr);
        EXPECT_STREQ(videostabilizer_last_error(), "analyze failed");
      }
    }
    done = true;
  });
  int strangers = 0;
  while (!done.load()) {
    if (videostabilizer_status(0) != SESSION_RUNNING) {
      std::this_thread::yield();
      continue;
    }
    videostabilizer_free(0);
    FakeJob stranger;
    int id = start_fake_job(SessionKind::Stabilize, file("other.mp4"), file("other_out.mp4"), "", &stranger);
    ASSERT_GE(id, 0);
    ++strangers;
    // Give the blocking call time to look at the slot while the stranger runs.
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(videostabilizer_status(id), SESSION_RUNNING);
      std::this_thread::yield();
    }
    finish_fake_job(id, &stranger);
    ASSERT_EQ(videostabilizer_status(id), SESSION_DONE);
    EXPECT_TRUE(starts_with(videostabilizer_result(id), "{\"ok\":\"true\",\"output\":\"" + file("other_out.mp4")));
    videostabilizer_free(id);
    EXPECT_EQ(stranger.runs.load(), 1);
  }
  blocking.join();
  EXPECT_GT(strangers, 0);
}

TEST_F(JobIsolation, TheWorkerIsTakenOnlyByTheClaimItBelongsTo) {
  FakeJob *first = new_job();
  int id = start_fake_job(SessionKind::Analyze, file("in.mp4"), "", "", first);
  ASSERT_GE(id, 0);
  std::uint32_t old_generation = g_sessions[id].generation.load();
  finish_fake_job(id, first);
  videostabilizer_free(id);
  FakeJob *second = new_job();
  ASSERT_EQ(start_fake_job(SessionKind::Analyze, file("in2.mp4"), "", "", second), id);
  // A waiter of the first job finds nothing to take, and the second job's
  // worker stays in its slot.
  EXPECT_EQ(session_take_worker(id, old_generation), nullptr);
  WorkerThread *worker = g_sessions[id].thread.load();
  EXPECT_NE(worker, nullptr);
  finish_fake_job(id, second);
  EXPECT_EQ(session_take_worker(id, g_sessions[id].generation.load()), worker);
  // Taken once: neither a second take nor a free finds it again.
  EXPECT_EQ(session_take_worker(id, kAnyGeneration), nullptr);
  videostabilizer_free(id);
  EXPECT_EQ(videostabilizer_status(id), SESSION_DONE);
  vs_thread_join(worker);
  session_release(&g_sessions[id]);
  EXPECT_EQ(videostabilizer_status(id), -1);
}
