// The analysis registry: order of its entries, holes, refreshes, the loss of
// the eighth entry, byte comparison of paths, and its lock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/registry.h"

namespace {

// The expected image of the whole table, compared byte for byte with it.
class Table {
 public:
  // Zeroing the whole array matters because matches_registry compares every byte, so unset
  // positions must equal a cleared registry slot and the bytes after each path's terminator must
  // be zero.
  Table() { std::memset(entries_, 0, sizeof entries_); }
  // Copies the path bytes without a terminator and relies on the zeroed array to end them. Returns
  // *this so positions can be chained; pass used = 0 for a hole that keeps its paths.
  Table &at(int pos, const std::string &input, const std::string &transforms, int used = 1) {
    std::memcpy(entries_[pos].input, input.c_str(), input.size());
    std::memcpy(entries_[pos].transforms, transforms.c_str(), transforms.size());
    entries_[pos].used = used;
    return *this;
  }
  // A byte-for-byte comparison of the whole table. If "/t/4.trf" overwrote "/tmp/vsb_1.trf" and
  // left the old tail behind, the tail would show here.
  bool matches_registry() const { return std::memcmp(entries_, g_registry, sizeof entries_) == 0; }

 private:
  RegistryEntry entries_[kRegistrySize];
};

// Filling the buffer with 'x' lets a miss be checked. The expectation ties the return value to
// out[0], so a miss must leave an empty string rather than an untouched buffer. Misses come back
// as "(none)".
std::string lookup(const std::string &input) {
  char out[1024];
  std::memset(out, 'x', sizeof out);
  bool found = registry_lookup(input.c_str(), out);
  EXPECT_EQ(found, out[0] != '\0');
  return found ? out : "(none)";
}

class Registry : public ::testing::Test {
 protected:
  // g_registry is global and shared by every test, so each one starts from an all-zero table.
  void SetUp() override { std::memset(g_registry, 0, sizeof g_registry); }
};

}  // namespace

// Each new input goes to position 0 and pushes the older ones down one.
TEST_F(Registry, NewInputsGoFirstAndARefreshStaysInPlace) {
  registry_insert("/v/a.mp4", "/tmp/vsb_1.trf");
  registry_insert("/v/b.mp4", "/tmp/vsb_2.trf");
  registry_insert("/v/c.mp4", "/tmp/vsb_3.trf");
  EXPECT_TRUE(Table()
                  .at(0, "/v/c.mp4", "/tmp/vsb_3.trf")
                  .at(1, "/v/b.mp4", "/tmp/vsb_2.trf")
                  .at(2, "/v/a.mp4", "/tmp/vsb_1.trf")
                  .matches_registry());
  // A shorter transforms path leaves nothing of the longer one behind.
  registry_insert("/v/a.mp4", "/t/4.trf");
  EXPECT_TRUE(Table()
                  .at(0, "/v/c.mp4", "/tmp/vsb_3.trf")
                  .at(1, "/v/b.mp4", "/tmp/vsb_2.trf")
                  .at(2, "/v/a.mp4", "/t/4.trf")
                  .matches_registry());
  EXPECT_EQ(lookup("/v/a.mp4"), "/t/4.trf");
}

TEST_F(Registry, ARemovalLeavesAHoleThatTheNextInsertShiftsPast) {
  registry_insert("/v/a.mp4", "/tmp/vsb_1.trf");
  registry_insert("/v/b.mp4", "/tmp/vsb_2.trf");
  registry_insert("/v/c.mp4", "/tmp/vsb_3.trf");
  // A removal clears only the used flag. The paths stay in place, as the expected table's position
  // 2 shows.
  registry_remove("/v/b.mp4");
  EXPECT_EQ(lookup("/v/b.mp4"), "(none)");
  EXPECT_FALSE(registry_refers("/tmp/vsb_2.trf"));
  // The hole is not filled: the insert shifts d, c, the hole and a down by one.
  registry_insert("/v/d.mp4", "/tmp/vsb_4.trf");
  EXPECT_TRUE(Table()
                  .at(0, "/v/d.mp4", "/tmp/vsb_4.trf")
                  .at(1, "/v/c.mp4", "/tmp/vsb_3.trf")
                  .at(2, "/v/b.mp4", "/tmp/vsb_2.trf", 0)
                  .at(3, "/v/a.mp4", "/tmp/vsb_1.trf")
                  .matches_registry());
  // The input of a hole is new again: it goes to the front.
  registry_insert("/v/b.mp4", "/tmp/vsb_5.trf");
  // Before this insert the order was d, c, hole(b), a. The new b goes first, which leaves the hole
  // at 3.
  EXPECT_EQ(std::string(g_registry[0].input), "/v/b.mp4");
  EXPECT_EQ(g_registry[3].used, 0);
}

// After nine inserts, /v/9 is at position 0 and /v/2 at position 7. /v/1 was pushed past position
// 7 and is gone.
TEST_F(Registry, TheEntryAtPositionSevenIsLostEvenWithHolesBeforeIt) {
  for (int i = 1; i <= 9; ++i) {
    registry_insert((std::string("/v/") + std::to_string(i)).c_str(),
                    (std::string("/tmp/vsb_") + std::to_string(i) + ".trf").c_str());
  }
  EXPECT_EQ(lookup("/v/1"), "(none)");
  EXPECT_FALSE(registry_refers("/tmp/vsb_1.trf"));
  EXPECT_EQ(lookup("/v/2"), "/tmp/vsb_2.trf");
  EXPECT_EQ(std::string(g_registry[7].input), "/v/2");

  // Inserting /v/10 shifts everything down again. The hole moves to 5, /v/3 moves to 7 and /v/2
  // falls off the end, so a hole never saves the last entry.
  registry_remove("/v/5");  // a hole at position 4
  registry_insert("/v/10", "/tmp/vsb_10.trf");
  EXPECT_EQ(lookup("/v/2"), "(none)");
  EXPECT_EQ(std::string(g_registry[7].input), "/v/3");
  EXPECT_EQ(std::string(g_registry[5].input), "/v/5");
  EXPECT_EQ(g_registry[5].used, 0);
}

// Each entry keeps the input's stamp of its analysis, and a refresh keeps
// the new one: a stabilization compares it with the input it opens.
TEST_F(Registry, AnEntryKeepsTheInputAsItsAnalysisReadIt) {
  // Only known, size and mtime_nsec are checked here. An insert with no stamp reads back with
  // known false.
  FileStamp first{true, 1, 2, 300, 40, 5}, second{true, 1, 2, 301, 41, 6}, seen{};
  registry_insert("/v/a.mp4", "/tmp/vsb_1.trf", &first);
  registry_insert("/v/b.mp4", "/tmp/vsb_2.trf");
  char out[1024];
  ASSERT_TRUE(registry_lookup("/v/a.mp4", out, &seen));
  EXPECT_TRUE(seen.known);
  EXPECT_EQ(seen.size, 300);
  ASSERT_TRUE(registry_lookup("/v/b.mp4", out, &seen));
  EXPECT_FALSE(seen.known);
  registry_insert("/v/a.mp4", "/tmp/vsb_3.trf", &second);
  ASSERT_TRUE(registry_lookup("/v/a.mp4", out, &seen));
  EXPECT_EQ(seen.size, 301);
  EXPECT_EQ(seen.mtime_nsec, 6);
}

TEST_F(Registry, PathsAreComparedByteForByte) {
  registry_insert("/v/a.mp4", "/tmp/vsb_1.trf");
  // Each variant differs from the stored path by case, a missing leading slash, a doubled slash, a
  // trailing space or a cut end. Neither lookup nor remove matches any of them, so the entry
  // survives the removes.
  for (const char *other : {"/v/A.mp4", "v/a.mp4", "/v//a.mp4", "/v/a.mp4 ", "/v/a.mp"}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(lookup(other), "(none)");
    registry_remove(other);
  }
  EXPECT_EQ(lookup("/v/a.mp4"), "/tmp/vsb_1.trf");
  EXPECT_TRUE(registry_refers("/tmp/vsb_1.trf"));
  EXPECT_FALSE(registry_refers("/TMP/vsb_1.trf"));
}

TEST_F(Registry, ReferenceCheckLooksAtEveryUsedEntry) {
  for (int i = 1; i <= 8; ++i) {
    registry_insert((std::string("/v/") + std::to_string(i)).c_str(),
                    (std::string("/tmp/vsb_") + std::to_string(i) + ".trf").c_str());
  }
  EXPECT_TRUE(registry_refers("/tmp/vsb_1.trf"));  // position 7
  EXPECT_TRUE(registry_refers("/tmp/vsb_8.trf"));  // position 0
  registry_remove("/v/1");
  EXPECT_FALSE(registry_refers("/tmp/vsb_1.trf"));
}

// The 2000-byte input is found both in full and cut to 1023 bytes, so a lookup compares its input
// after the same cut. The cut transforms path still fits lookup's 1024-byte buffer.
TEST_F(Registry, LongPathsAreStoredCutAt1023) {
  std::string input(2000, 'i'), transforms(1500, 't');
  registry_insert(input.c_str(), transforms.c_str());
  EXPECT_EQ(std::string(g_registry[0].input), input.substr(0, 1023));
  EXPECT_EQ(lookup(input), transforms.substr(0, 1023));
  EXPECT_EQ(lookup(input.substr(0, 1023)), transforms.substr(0, 1023));
}

// A copy taken without the lock could mix letters from two writers, or come back shorter than 500
// bytes. Either case fails the "whole" check.
TEST_F(Registry, LookupsNeverSeeAHalfWrittenPath) {
  // Writers refresh one input with paths of one repeated letter each; a
  // lookup copies under the lock, so its copy is always one letter through.
  registry_insert("/v/a.mp4", std::string(1023, 'a').c_str());
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (char letter : {'b', 'c'}) {
    writers.emplace_back([&stop, letter] {
      std::string path(letter == 'b' ? 1023 : 500, letter);
      while (!stop) registry_insert("/v/a.mp4", path.c_str());
    });
  }
  for (int i = 0; i < 20000; ++i) {
    std::string seen = lookup("/v/a.mp4");
    bool whole = seen.size() >= 500 && seen.find_first_not_of(seen[0]) == std::string::npos;
    EXPECT_TRUE(whole) << seen.size();
    // Stops at the first torn copy rather than report thousands of failures.
    if (!whole) break;
  }
  stop = true;
  for (std::thread &writer : writers) writer.join();
}
