// The version text, the process-wide error text and the JSON member writers.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "api/error.h"
#include "base/json_writer.h"
#include "videostabilizer.h"

TEST(Version, IsTheFixedBuildConstantEveryTime) {
  const char *first = videostabilizer_version();
  EXPECT_STREQ(first, "1.0.0 (libavformat 63.4.100, swscale 10)");
  EXPECT_EQ(videostabilizer_version(), first);
}

TEST(Version, ThreadsAskingAtOnceAllReadTheSameText) {
  // Each thread's first call may be the process's first: the text is written
  // once and then only read, so ThreadSanitizer sees no write racing a read.
  constexpr int kThreads = 4;
  std::atomic<int> waiting{kThreads};
  std::vector<const char *> pointers(kThreads, nullptr);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] {
      --waiting;
      while (waiting > 0) std::this_thread::yield();
      pointers[i] = videostabilizer_version();
      for (int k = 0; k < 2000; ++k) {
        const char *text = videostabilizer_version();
        if (text != pointers[i] || std::strcmp(text, "1.0.0 (libavformat 63.4.100, swscale 10)") != 0) ++wrong[i];
      }
    });
  for (std::thread &t : threads) t.join();
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(wrong[i], 0) << "thread " << i;
    EXPECT_EQ(pointers[i], pointers[0]) << "thread " << i;
  }
  EXPECT_STREQ(pointers[0], "1.0.0 (libavformat 63.4.100, swscale 10)");
}

TEST(LastError, StartsEmptyAndNeverNull) {
  ASSERT_NE(videostabilizer_last_error(), nullptr);
  EXPECT_STREQ(videostabilizer_last_error(), "");
}

TEST(LastError, SetErrFormatsAndCutsAt511) {
  set_err("open input: %s", "No such file or directory");
  EXPECT_STREQ(videostabilizer_last_error(), "open input: No such file or directory");
  std::string long_text(600, 'x');
  set_err("%s", long_text.c_str());
  EXPECT_EQ(std::strlen(videostabilizer_last_error()), 511u);
  EXPECT_EQ(std::string(videostabilizer_last_error()), long_text.substr(0, 511));
  clear_err();
  EXPECT_STREQ(videostabilizer_last_error(), "");
}

TEST(LastError, ConcurrentWritersNeverLeaveAnUnterminatedOrMixedText) {
  // Two threads write texts of different lengths and fill bytes; a reader
  // copying the text always finds one of them whole.
  std::string a(500, 'a'), b(37, 'b');
  std::atomic<bool> stop{false};
  auto writer = [&](const std::string &text) {
    while (!stop) set_err("%s", text.c_str());
  };
  std::thread wa(writer, a), wb(writer, b);
  for (int i = 0; i < 20000; ++i) {
    char copy[kErrorTextSize];
    copy_err(copy, sizeof copy);
    std::string seen(copy);
    ASSERT_TRUE(seen.empty() || seen == a || seen == b) << seen.size();
    ASSERT_EQ(g_err[kErrorTextSize - 1], '\0');
  }
  stop = true;
  wa.join();
  wb.join();
}

TEST(LastError, TheHostReadsAWholeMessageWhileWorkersWrite) {
  // The exported text is a copy taken under the writers' lock: it holds one
  // message whole and stays as it was until this thread asks again.
  std::string a(500, 'a'), b(37, 'b');
  std::atomic<bool> stop{false};
  auto writer = [&](const std::string &text) {
    while (!stop) set_err("%s", text.c_str());
  };
  std::thread wa(writer, a), wb(writer, b);
  for (int i = 0; i < 20000; ++i) {
    const char *text = videostabilizer_last_error();
    std::string seen(text);
    ASSERT_TRUE(seen.empty() || seen == a || seen == b) << seen.size();
    ASSERT_EQ(std::string(text), seen);
  }
  stop = true;
  wa.join();
  wb.join();
}

TEST(PutEscaped, ACutAtTheBufferEndNeverSplitsAnEscape) {
  // Each byte's form: plain, quote, backslash, control byte, UTF-8.
  const char *value = "a\"b\\\n\x1f\xc3\xa9z";
  const std::vector<std::string> forms = {"a", "\\\"", "b", "\\\\", "\\u000a", "\\u001f", "\xc3", "\xa9", "z"};
  for (std::size_t room = 0; room < 26; ++room) {
    std::vector<char> buf(room + 8, '#');
    char *cursor = buf.data();
    put_escaped(&cursor, buf.data() + room, value);
    std::string written(buf.data(), cursor);
    // The longest run of whole forms that fits the room.
    std::string expected;
    for (const std::string &form : forms) {
      if (expected.size() + form.size() > room) break;
      expected += form;
    }
    EXPECT_EQ(written, expected) << "room " << room;
    for (std::size_t i = room; i < buf.size(); ++i) ASSERT_EQ(buf[i], '#') << "room " << room;
  }
}
