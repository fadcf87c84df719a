// The harness's view of the kernel table: every kernel it checks (one entry
// each, with its benchmark), and for a kernel every version this CPU runs,
// each as a table forced to it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "dsp/dsp_context.h"

using AnyFn = void (*)();

struct KernelVersion {
  std::string name;  // "c", "sse2", "avx2", "avx512"
  DspContext dsp;    // the table forced to this version
};

// Test names and failure messages show a version by its name.
inline void PrintTo(const KernelVersion &v, std::ostream *os) { *os << v.name; }

struct KernelEntry {
  const char *name;
  AnyFn (*pick)(const DspContext &);  // the kernel's field of a table
  // Runs the kernel of `dsp` once on the benchmark's input.
  void (*bench_once)(const DspContext &dsp);
};

#define VS_KERNEL_FIELD(field) [](const DspContext &c) { return reinterpret_cast<AnyFn>(c.field); }

// Every kernel of the table, in the order the harness reports them.
const std::vector<KernelEntry> &kernel_entries();

// The C version first, then each version the CPU runs that holds a kernel
// other than the one before it.
std::vector<KernelVersion> versions_of(const char *kernel);
// The same without the C version: the ones compared with it.
std::vector<KernelVersion> vector_versions_of(const char *kernel);

// The benchmark of each kernel (in its check file).
void bench_sad32(const DspContext &dsp);
void bench_ssd16(const DspContext &dsp);
void bench_boxblur3(const DspContext &dsp);
void bench_warp_rows(const DspContext &dsp);
void bench_sharpen_rows(const DspContext &dsp);
void bench_warp_rows16(const DspContext &dsp);
void bench_sharpen_rows16(const DspContext &dsp);

// Test-name suffix of a version parameter.
struct VersionName {
  template <typename Info>
  std::string operator()(const Info &info) const {
    return info.param.name;
  }
};
