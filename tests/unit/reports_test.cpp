// The progress and result reports of a session, byte for byte.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <cmath>
#include <cstring>
#include <string>
#include <thread>

#include "api/reports.h"
#include "api/session_table.h"
#include "videostabilizer.h"

namespace {

// The fixture holds a single Session that is cleared on construction. The helpers below fill its
// fields for one kind of finished job.
class Reports : public ::testing::Test {
 protected:
  Reports() { s.clear(); }

  void finished_analysis(double shakiness) {
    s.kind = SessionKind::Analyze;
    s.state = SESSION_DONE;
    s.shakiness = shakiness;
    s.frames = 300;
    s.max_shift_px = 12.5;
    s.elapsed_ms = 1834;
    std::strcpy(s.trf_path, "/tmp/vsb_1.trf");
    std::strcpy(s.tmp_settings_path, "/tmp/vsb_1_settings.json");
  }

  void finished_stabilization() {
    s.kind = SessionKind::Stabilize;
    s.state = SESSION_DONE;
    std::strcpy(s.output_path, "/videos/out.mp4");
    s.duration_s = 12.345678;
    s.size_bytes = 5242880;
    s.crop_percent = 7.25;
    s.frames = 370;
    s.elapsed_ms = 9876;
  }

  // Passing the error through "%s" copies percent signs verbatim, which the "percent signs" case
  // checks.
  std::string failure_report(const std::string &error, int state = SESSION_FAILED) {
    s.kind = SessionKind::Analyze;
    s.state = state;
    std::snprintf(s.error, sizeof s.error, "%s", error.c_str());
    return report();
  }

  // The report of the ended job as the worker leaves it: built once, when
  // the final state is stored.
  std::string report() {
    // session_finish builds the report once and stores it in s.result_json. session_result_json
    // then hands back that stored text, as FinishedAnalysis checks.
    session_finish(&s, s.state.load());
    return session_result_json(&s);
  }

  Session s;
};

}  // namespace

// The pass name depends on kind and pass. A Stabilize job at pass 1 reads "transform", while an
// Analyze job reads "detect" even at pass 1. These cases expect a stored state of 0 to be reported
// as 2.
TEST_F(Reports, Progress) {
  struct Case {
    SessionKind kind;
    int state;
    int pass;
    const char *expected;
  } cases[] = {
      {SessionKind::Stabilize, SESSION_RUNNING, 1,
       "{\"state\":2,\"percent\":42,\"pass\":\"transform\",\"frames_done\":420,\"frames_total\":1000}"},
      {SessionKind::Stabilize, SESSION_RUNNING, 0,
       "{\"state\":2,\"percent\":42,\"pass\":\"detect\",\"frames_done\":420,\"frames_total\":1000}"},
      {SessionKind::Analyze, SESSION_RUNNING, 1,
       "{\"state\":2,\"percent\":42,\"pass\":\"detect\",\"frames_done\":420,\"frames_total\":1000}"},
      {SessionKind::Stabilize, 0, 1, "{\"state\":2,\"percent\":42,\"pass\":\"transform\",\"frames_done\":420,\"frames_total\":1000}"},
      {SessionKind::Analyze, SESSION_FAILED, 0,
       "{\"state\":5,\"percent\":42,\"pass\":\"detect\",\"frames_done\":420,\"frames_total\":1000}"},
  };
  for (const Case &c : cases) {
    s.kind = c.kind;
    s.state = c.state;
    s.pass = c.pass;
    s.percent = 42;
    s.frames_done = 420;
    s.frames_total = 1000;
    EXPECT_STREQ(progress_json(&s), c.expected);
  }
}

// progress_json writes into a buffer per thread. A call on another thread gets a different pointer
// and leaves this thread's text unchanged. The session from session_alloc must be returned with
// session_free.
TEST_F(Reports, ProgressTextIsOneBufferPerThread) {
  int id = session_alloc(SessionKind::Stabilize);
  ASSERT_GE(id, 0);
  g_sessions[id].percent = 7;
  const char *mine = videostabilizer_progress(id);
  EXPECT_EQ(videostabilizer_result(id), mine);  // a running job's result is its progress
  std::string before = mine;
  const char *theirs = nullptr;
  std::thread other([&] {
    s.percent = 99;
    theirs = progress_json(&s);
  });
  other.join();
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(std::string(mine), before);
  EXPECT_EQ(videostabilizer_progress(id), mine);
  session_free(id);
}

// The expected text shows shakiness 0.2734 with three decimals and max_shift_px with two.
TEST_F(Reports, FinishedAnalysis) {
  finished_analysis(0.2734);
  EXPECT_EQ(report(),
               "{\"ok\":\"true\",\"shakiness\":0.273,\"suggested_mode\":\"smooth\",\"suggested_strength\":3,"
               "\"frames\":300,\"max_shift_px\":12.50,\"elapsed_ms\":1834,\"transforms_path\":\"/tmp/vsb_1.trf\","
               "\"settings_path\":\"/tmp/vsb_1_settings.json\"}");
  EXPECT_EQ(session_result_json(&s), s.result_json);
  std::string first = s.result_json;
  EXPECT_EQ(std::string(session_result_json(&s)), first);
  // Once settings_out_path is set, settings_path reports it in place of the temporary settings
  // path.
  std::strcpy(s.settings_out_path, "/home/u/mine.json");
  EXPECT_NE(report().find(",\"settings_path\":\"/home/u/mine.json\"}"),
            std::string::npos);
}

// These cases place the switch to "optical" between 0.4 and 0.44. Strength rises from 4 to 5
// between 0.44 and 0.45 and stays between 2 and 10; negative and NaN inputs fall back to smooth
// and 2.
TEST_F(Reports, SuggestedModeAndStrengthFollowTheShakiness) {
  struct Case {
    double shakiness;
    const char *expected;
  } cases[] = {
      {0.05, "\"suggested_mode\":\"smooth\",\"suggested_strength\":2"},
      {0.4, "\"suggested_mode\":\"smooth\",\"suggested_strength\":4"},
      {0.44, "\"suggested_mode\":\"optical\",\"suggested_strength\":4"},
      {0.45, "\"suggested_mode\":\"optical\",\"suggested_strength\":5"},
      {1.0, "\"suggested_mode\":\"optical\",\"suggested_strength\":10"},
      {3.0, "\"suggested_mode\":\"optical\",\"suggested_strength\":10"},
      {-1.0, "\"suggested_mode\":\"smooth\",\"suggested_strength\":2"},
      {std::nan(""), "\"suggested_mode\":\"smooth\",\"suggested_strength\":2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.shakiness);
    finished_analysis(c.shakiness);
    EXPECT_NE(report().find(c.expected), std::string::npos) << s.result_json;
  }
}

TEST_F(Reports, FinishedStabilization) {
  finished_stabilization();
  // 5242880 bytes appear as 5.00 MB. Duration and crop are printed with three and one decimals.
  EXPECT_EQ(report(),
               "{\"ok\":\"true\",\"output\":\"/videos/out.mp4\",\"duration_s\":12.346,\"size_mb\":5.00,"
               "\"crop_percent\":7.3,\"frames\":370,\"elapsed_ms\":9876}");
}

TEST_F(Reports, PathsAreEscaped) {
  finished_analysis(0.5);
  std::strcpy(s.trf_path, "C:\\t\\\"x\".trf\x01");
  std::strcpy(s.settings_out_path, "a\tb");
  std::string text = report();
  EXPECT_NE(text.find(",\"transforms_path\":\"C:\\\\t\\\\\\\"x\\\".trf\\u0001\",\"settings_path\":\"a\\u0009b\"}"),
            std::string::npos)
      << text;
  finished_stabilization();
  std::strcpy(s.output_path, "D:\\out \"1\".mp4");
  text = report();
  EXPECT_NE(text.find(",\"output\":\"D:\\\\out \\\"1\\\".mp4\","), std::string::npos) << text;
}

// s.thread holds a marker that must survive an overlong report, so the write stays within the
// result buffer. It is reset to nullptr before the next round. The cut text must still start with
// the report's opening and end within 7 bytes of the buffer's limit.
TEST_F(Reports, AReportTooLongForItsBufferIsCutAndTerminated) {
  WorkerThread *canary = reinterpret_cast<WorkerThread *>(0x1234);
  for (bool analysis : {true, false}) {
    analysis ? finished_analysis(0.5) : finished_stabilization();
    // Every byte of these paths takes six bytes escaped.
    std::memset(s.trf_path, '\x02', kPathSize - 1);
    std::memset(s.tmp_settings_path, '\x03', kPathSize - 1);
    std::memset(s.output_path, '\x04', kPathSize - 1);
    s.thread = canary;
    std::string text = report();
    EXPECT_EQ(text.rfind("{\"ok\":\"true\",", 0), 0u);
    EXPECT_LE(text.size(), static_cast<std::size_t>(kResultSize - 1));
    EXPECT_GT(text.size(), static_cast<std::size_t>(kResultSize - 8));
    EXPECT_EQ(s.thread.load(), canary);
    s.thread = nullptr;
  }
}

// The error text is cut at 506 characters, but an escape that begins before 506 is written whole.
// For example, 505 'y' plus a quote gives 507 bytes, and 505 'y' plus a line feed gives 511.
TEST_F(Reports, Failure) {
  std::string plain(511, 'x');
  std::string quote_at_limit = std::string(505, 'y') + "\"zzz";
  struct Case {
    const char *name;
    std::string error;
    std::string expected_error;
  } cases[] = {
      {"quote and backslash", "a\"b\\cd", "a\\\"b\\\\cd"},
      {"control bytes", "line\nfeed\ttab\x01\x1f", "line\\u000afeed\\u0009tab\\u0001\\u001f"},
      {"empty", "", ""},
      {"511 characters", plain, plain.substr(0, 506)},
      {"an escape that ends past 506", quote_at_limit, std::string(505, 'y') + "\\\""},
      {"a control byte's escape is never cut", std::string(505, 'y') + "\nzzz", std::string(505, 'y') + "\\u000a"},
      {"percent signs", "100% %s %d", "100% %s %d"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_report(c.error), "{\"ok\":false,\"error\":\"" + c.expected_error + "\"}");
  }
  // A cancelled job reports the same failure shape as a failed one.
  EXPECT_EQ(failure_report("", SESSION_CANCELLED), "{\"ok\":false,\"error\":\"\"}");
}

// simdjson parses strictly, so every escape must be valid JSON and read back as the original
// bytes. In the "cut" case, 84 six-byte escapes fill 504 characters, and the 85th starts before
// 506, so it is kept.
TEST_F(Reports, AFailureReportParsesAsStrictJsonAndReadsBackTheErrorText) {
  struct Case {
    const char *name;
    std::string error;
    std::string reads_back;
  } cases[] = {
      {"line feed and tab", "open input: /v/two\nlines\tand \"tab\" is not a regular file",
       "open input: /v/two\nlines\tand \"tab\" is not a regular file"},
      {"every control byte", "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x1e\x1f\\",
       "\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x1e\x1f\\"},
      // Cut after the first 506 characters of escapes, each escape whole.
      {"cut", std::string(200, '\n'), std::string(85, '\n')},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = failure_report(c.error);
    simdjson::dom::parser parser;
    simdjson::dom::element report;
    ASSERT_EQ(parser.parse(text).get(report), simdjson::SUCCESS) << text;
    EXPECT_EQ(report["ok"].get_bool().value(), false);
    EXPECT_EQ(std::string(report["error"].get_string().value()), c.reads_back);
  }
}
