// The kernel harness: run alone (or by CTest) it checks every kernel of the
// table, every version this CPU runs against the C version; with --bench it
// times each version beside the C one and prints the speed-ups.
//   check_kernels [gtest options]   check (--gtest_filter='*warp*' for one kernel)
//   check_kernels --bench [rounds [kernel...]]  table of kernel, version, time per
//                                   call, speed-up (of the kernels named, or all)
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel_versions.h"

namespace {

void marker() {}

// Each field of the table is picked by exactly one harness entry: a field
// without one would go unchecked, and an entry picking another's field
// would check that kernel twice and the new one never. (The build already
// stops when the number of entries differs from the number of fields.)
TEST(KernelTable, EveryFieldHasOneEntry) {
  static_assert(sizeof(DspContext) % sizeof(AnyFn) == 0, "the table holds function pointers only");
  const AnyFn mark = marker;
  for (std::size_t field = 0; field < sizeof(DspContext) / sizeof(AnyFn); ++field) {
    DspContext c;
    std::memset(&c, 0, sizeof c);
    std::memcpy(reinterpret_cast<unsigned char *>(&c) + field * sizeof(AnyFn), &mark, sizeof mark);
    std::string pickers;
    for (const KernelEntry &e : kernel_entries())
      if (e.pick(c) == mark) {
        if (!pickers.empty()) pickers += ", ";
        pickers += e.name;
      }
    EXPECT_FALSE(pickers.empty()) << "field " << field << " of DspContext has no harness entry";
    EXPECT_EQ(pickers.find(','), std::string::npos) << "field " << field << " is picked by " << pickers;
  }
}

// The default table holds, for every kernel, the last (fastest) version
// this CPU runs.
TEST(KernelTable, DefaultTableHoldsTheFastestVersions) {
  for (const KernelEntry &e : kernel_entries()) {
    const std::vector<KernelVersion> versions = versions_of(e.name);
    ASSERT_FALSE(versions.empty()) << e.name;
    EXPECT_EQ(e.pick(dsp_context()), e.pick(versions.back().dsp)) << e.name << " is not " << versions.back().name;
  }
}

// A mask without any instruction set gives the C versions, whatever the CPU.
TEST(KernelTable, EmptyMaskGivesTheCVersions) {
  DspContext c{}, all{};
  dsp_init(&c, 0);
  dsp_init(&all, kDspAll);
  for (const KernelEntry &e : kernel_entries()) {
    ASSERT_NE(e.pick(c), nullptr) << e.name;
    EXPECT_EQ(e.pick(c), e.pick(versions_of(e.name).front().dsp)) << e.name;
  }
  EXPECT_EQ(dsp_cpu_flags() == 0, std::memcmp(&c, &all, sizeof c) == 0);
}

using Clock = std::chrono::steady_clock;

double seconds_for(void (*once)(const DspContext &), const DspContext &dsp, long calls) {
  const Clock::time_point start = Clock::now();
  for (long i = 0; i < calls; ++i) once(dsp);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times every version of every kernel: calls enough for about 50 ms of the C
// version per round, the versions taking turns round by round (the machine
// is shared: each one's best round is its least disturbed).
int bench(int rounds, const std::vector<std::string> &only) {
  std::printf("%-14s %-8s %14s %10s\n", "kernel", "version", "us/call", "speed-up");
  for (const KernelEntry &e : kernel_entries()) {
    if (!only.empty() && std::find(only.begin(), only.end(), e.name) == only.end()) continue;
    const std::vector<KernelVersion> versions = versions_of(e.name);
    long calls = 1;
    while (seconds_for(e.bench_once, versions.front().dsp, calls) < 0.05) calls *= 2;
    std::vector<double> best(versions.size(), 1e300);
    for (int r = 0; r < rounds; ++r)
      for (std::size_t v = 0; v < versions.size(); ++v) {
        const double t = seconds_for(e.bench_once, versions[v].dsp, calls) / static_cast<double>(calls);
        if (t < best[v]) best[v] = t;
      }
    for (std::size_t v = 0; v < versions.size(); ++v)
      std::printf("%-14s %-8s %14.3f %9.2fx\n", e.name, versions[v].name.c_str(), best[v] * 1e6,
                  best[0] / best[v]);
  }
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--bench") == 0) {
    const int rounds = argc >= 3 ? std::atoi(argv[2]) : 5;
    return bench(rounds > 0 ? rounds : 5, std::vector<std::string>(argv + std::min(argc, 3), argv + argc));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
