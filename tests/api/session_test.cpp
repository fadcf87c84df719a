// The session table: claiming slots, the id checks of the five session
// exports, the lifecycle of a job as the host sees it, and freeing.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>

#include "api/registry.h"
#include "api/session_table.h"
#include "support/fake_job.h"
#include "support/session_fixture.h"
#include "videostabilizer.h"

namespace {

// Fixed progress text that every status export returns for an id naming no claimed slot, whether
// out of range or already freed.
constexpr const char *kBadProgress = "{\"state\":-1}";
constexpr const char *kBadResult = "{\"ok\":false,\"error\":\"bad job\"}";

using SessionTable = SessionFixture;

// Every field of a free slot set to something other than zero, as a slot
// left behind by an earlier job would be.
void dirty(Session &s) {
  // Each value here is nonzero, so any field that session_alloc fails to reset shows up in the
  // checks of ClaimResetsEveryFieldALeftoverRecordHeld.
  s.state = 5;
  s.cancel_requested = 1;
  s.percent = 77;
  s.frames_done = 8;
  s.frames_total = 9;
  s.pass = 1;
  s.kind = SessionKind::Analyze;
  std::memset(s.input_path, 'i', sizeof s.input_path);
  std::memset(s.output_path, 'o', sizeof s.output_path);
  std::memset(s.settings_out_path, 's', sizeof s.settings_out_path);
  std::memset(s.trf_path, 't', sizeof s.trf_path);
  std::memset(s.tmp_settings_path, 'j', sizeof s.tmp_settings_path);
  // Fills every byte of the options with a nonzero pattern, so all_zero fails on any byte the
  // claim leaves unreset.
  std::memset(&s.options, 0x5a, sizeof s.options);
  // The chained assignment gives all four doubles 1.5, so their sum after the claim is 0.0 only if
  // the claim reset them.
  s.shakiness = s.max_shift_px = s.crop_percent = s.duration_s = 1.5;
  s.frames = 3;
  s.size_bytes = s.elapsed_ms = 4;
  std::memset(s.error, 'e', sizeof s.error);
  std::memset(s.result_json, 'r', sizeof s.result_json);
  s.wrote_trf = s.wrote_settings = 1;
  s.file_count = 2;
  // Left at 0 so that session_alloc treats the slot as free and claims it despite the leftover
  // contents.
  s.in_use = 0;
}

// Checks byte by byte rather than with memcmp against a buffer. A size of 0 gives true.
bool all_zero(const void *bytes, std::size_t size) {
  const auto *p = static_cast<const unsigned char *>(bytes);
  for (std::size_t i = 0; i < size; ++i) {
    if (p[i]) return false;
  }
  return true;
}

}  // namespace

// Alternating kinds shows the kind plays no part in choosing the slot. After slot 9 and then slot
// 5 are freed, the claims return 5 before 9: the lowest free slot is taken, not the one freed
// first.
TEST_F(SessionTable, ClaimsTheLowestFreeSlotAndNoMoreThanSixteen) {
  for (int i = 0; i < kMaxSessions; ++i) EXPECT_EQ(session_alloc(i % 2 ? SessionKind::Analyze : SessionKind::Stabilize), i);
  EXPECT_EQ(session_alloc(SessionKind::Analyze), -1);
  session_free(9);
  session_free(5);
  EXPECT_EQ(session_alloc(SessionKind::Analyze), 5);
  EXPECT_EQ(session_alloc(SessionKind::Analyze), 9);
  EXPECT_EQ(session_alloc(SessionKind::Analyze), -1);
}

TEST_F(SessionTable, ClaimResetsEveryFieldALeftoverRecordHeld) {
  Session &s = g_sessions[0];
  dirty(s);
  // dirty does not touch generation, so this is the value the slot held before the claim, and the
  // claim must change it.
  std::uint32_t before = s.generation;
  ASSERT_EQ(session_alloc(SessionKind::Stabilize), 0);
  EXPECT_EQ(s.in_use, 1);
  EXPECT_EQ(s.state, SESSION_RUNNING);
  EXPECT_EQ(s.kind, SessionKind::Stabilize);
  EXPECT_NE(s.generation, before);
  // One sum covers the five counters, each of which dirty set to a positive value.
  EXPECT_EQ(s.cancel_requested + s.percent + s.frames_done + s.frames_total + s.pass, 0);
  EXPECT_TRUE(all_zero(s.input_path, sizeof s.input_path));
  EXPECT_TRUE(all_zero(s.output_path, sizeof s.output_path));
  EXPECT_TRUE(all_zero(s.settings_out_path, sizeof s.settings_out_path));
  EXPECT_TRUE(all_zero(s.trf_path, sizeof s.trf_path));
  EXPECT_TRUE(all_zero(s.tmp_settings_path, sizeof s.tmp_settings_path));
  EXPECT_TRUE(all_zero(&s.options, sizeof s.options));
  EXPECT_EQ(s.shakiness + s.max_shift_px + s.crop_percent + s.duration_s, 0.0);
  EXPECT_EQ(s.frames + s.size_bytes + s.elapsed_ms, 0);
  EXPECT_TRUE(all_zero(s.error, sizeof s.error));
  EXPECT_TRUE(all_zero(s.result_json, sizeof s.result_json));
  // A fresh claim has no worker thread attached, so a free right after it has nothing to join.
  EXPECT_EQ(s.thread.load(), nullptr);
  EXPECT_EQ(s.wrote_trf + s.wrote_settings + s.file_count, 0);
}

// Reclaiming the same slot gives it a different generation, so a holder of the old generation can
// tell that the slot was reused.
TEST_F(SessionTable, EachClaimGetsANewGeneration) {
  int a = session_alloc(SessionKind::Analyze);
  std::uint32_t first = g_sessions[a].generation;
  session_free(a);
  int b = session_alloc(SessionKind::Analyze);
  ASSERT_EQ(a, b);
  EXPECT_NE(g_sessions[b].generation, first);
}

// Covers -1, one past the last slot, both int extremes, and a freed slot. Cancel and free on the
// freed slot must leave its fields alone, and the live session must keep running.
TEST_F(SessionTable, BadIdsGetTheFixedAnswersAndChangeNothing) {
  int live = session_alloc(SessionKind::Analyze);
  int freed = session_alloc(SessionKind::Analyze);
  session_free(freed);
  for (int id : {-1, 16, INT_MIN, INT_MAX, freed}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(videostabilizer_status(id), -1);
    EXPECT_STREQ(videostabilizer_progress(id), kBadProgress);
    EXPECT_STREQ(videostabilizer_result(id), kBadResult);
    videostabilizer_cancel(id);
    videostabilizer_free(id);
  }
  EXPECT_EQ(g_sessions[freed].cancel_requested, 0);
  EXPECT_EQ(g_sessions[freed].in_use, 0);
  EXPECT_EQ(videostabilizer_status(live), SESSION_RUNNING);
}

// In the cancelled case the job itself ends as DONE, yet the host sees CANCELLED. The failed case
// checks that quotes in the error are escaped inside the report.
TEST_F(SessionTable, TheHostSeesTheFinalStateAndItsReport) {
  struct Case {
    const char *name;
    bool cancel;
    int final_state;
    const char *error;
    const char *report;
  } cases[] = {
      {"cancelled", true, SESSION_DONE, "", "{\"ok\":false,\"error\":\"\"}"},
      {"failed", false, SESSION_FAILED, "decode: bad \"frame\"", "{\"ok\":false,\"error\":\"decode: bad \\\"frame\\\"\"}"},
      {"done", false, SESSION_DONE, "",
       "{\"ok\":\"true\",\"output\":\"/out/a.mp4\",\"duration_s\":0.000,\"size_mb\":0.00,\"crop_percent\":0.0,"
       "\"frames\":2,\"elapsed_ms\":5}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    FakeJob *job = new_job();
    job->final_state = c.final_state;
    job->error = c.error;
    int id = start_fake_job(SessionKind::Stabilize, "in.mp4", "/out/a.mp4", "", job);
    ASSERT_GE(id, 0);
    EXPECT_EQ(videostabilizer_status(id), SESSION_RUNNING);
    // EXPECT_EQ here compares the two returned pointers. It holds only if, while the job runs, the
    // result call hands back the same text as the progress call.
    EXPECT_EQ(videostabilizer_result(id), videostabilizer_progress(id));
    if (c.cancel) videostabilizer_cancel(id);
    finish_fake_job(id, job);
    // A cancel requested before the job ends outranks the job's own final state. For example,
    // final_state DONE with cancel becomes SESSION_CANCELLED.
    int expected_state = c.cancel ? SESSION_CANCELLED : c.final_state;
    EXPECT_EQ(videostabilizer_status(id), expected_state);
    EXPECT_STREQ(videostabilizer_result(id), c.report);
    // A cancel after the end changes nothing the host can see.
    videostabilizer_cancel(id);
    EXPECT_EQ(videostabilizer_status(id), expected_state);
    EXPECT_STREQ(videostabilizer_result(id), c.report);
    videostabilizer_free(id);
    // Once freed, the id gets the same -1 as any bad id.
    EXPECT_EQ(videostabilizer_status(id), -1);
    // The worker body ran exactly once, even with the status, cancel and free calls around it.
    EXPECT_EQ(job->runs, 1);
  }
}

// The job waits for release, so the free on the host thread must block until the worker ends.
TEST_F(SessionTable, FreeWaitsForARunningJobAndASucceededJobKeepsItsFiles) {
  FakeJob *job = new_job();
  job->write_files = true;
  int id = start_fake_job(SessionKind::Analyze, file("in.mp4"), "", "", job);
  ASSERT_GE(id, 0);
  std::string trf = g_sessions[id].trf_path, settings = g_sessions[id].tmp_settings_path;
  std::atomic<bool> returned{false};
  std::thread host([&] {
    videostabilizer_free(id);
    returned = true;
  });
  // Free must not ask the job to stop, nor return while it runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // After 50 ms the free still has not returned, and it has neither finished the job nor set
  // cancel_requested.
  EXPECT_FALSE(returned);
  EXPECT_FALSE(job->finished);
  EXPECT_EQ(g_sessions[id].cancel_requested, 0);
  // Lets the fake job end with the final_state that new_job gave it. The kept files and the
  // registry entry below show that this ends as a success.
  job->release = true;
  host.join();
  EXPECT_TRUE(job->finished);
  EXPECT_EQ(videostabilizer_status(id), -1);
  EXPECT_TRUE(file_exists(trf));
  EXPECT_TRUE(file_exists(settings));
  char found[1024];
  // A successful analysis records its transforms path in the registry under the input path.
  ASSERT_TRUE(registry_lookup(file("in.mp4").c_str(), found));
  EXPECT_EQ(trf, found);
}

// Fifty rounds give the race between the two frees many chances to go either way.
TEST_F(SessionTable, TwoThreadsFreeingOneIdJoinTheWorkerOnce) {
  for (int round = 0; round < 50; ++round) {
    FakeJob *job = new_job();
    int id = start_fake_job(SessionKind::Analyze, "in.mp4", "", "", job);
    ASSERT_GE(id, 0);
    std::atomic<int> ready{0}, returned{0};
    auto free_it = [&] {
      ready.fetch_add(1);
      // Spin barrier: neither thread calls free until both have arrived, so the two calls overlap.
      while (ready.load() < 2) {
      }
      videostabilizer_free(id);
      returned.fetch_add(1);
    };
    std::thread a(free_it), b(free_it);
    // The free that lost the race leaves at once; the job still runs in its
    // slot, which is not released under it.
    while (returned.load() < 1) {
    }
    // Exactly one free has returned while the job is still held: the other free is blocked joining
    // the worker.
    EXPECT_EQ(returned.load(), 1);
    EXPECT_EQ(videostabilizer_status(id), SESSION_RUNNING);
    job->release = true;
    a.join();
    b.join();
    // However the race went, the worker ran once and the slot ended up free.
    EXPECT_EQ(job->runs, 1);
    EXPECT_EQ(videostabilizer_status(id), -1);
  }
  // The slots are all usable again.
  for (int i = 0; i < kMaxSessions; ++i) EXPECT_EQ(session_alloc(SessionKind::Analyze), i);
}
