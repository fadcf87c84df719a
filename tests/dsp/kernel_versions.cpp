/*
 * Lists, for each kernel, the versions this CPU can run. kEntries ties each kernel name to its
 * DspContext field and its benchmark. versions_of finds the entry and fills a DspContext for each
 * flag set in kVersions that the CPU supports. It keeps a version only when the kernel's function
 * differs from that of the last version kept. vector_versions_of returns the same list without the
 * C version.
 */
#include "kernel_versions.h"

#include <cstring>
#include <iterator>

namespace {

struct VersionFlags {
  const char *name;
  unsigned flags;
};

// Each set includes the sets before it, so the order runs from least to most capable. This matters
// because duplicates are only compared with the last version kept.
constexpr VersionFlags kVersions[] = {
    {"c", 0u},
    {"sse2", kDspSse2},
    {"avx2", kDspSse2 | kDspAvx2},
    {"avx512", kDspSse2 | kDspAvx2 | kDspAvx512},
};

// One entry per field of the table. A field added to DspContext without an
// entry here stops the build: every field is a function pointer, so the
// table's size counts them.
constexpr KernelEntry kEntries[] = {
    {"sad32", VS_KERNEL_FIELD(sad32), bench_sad32},
    {"ssd16", VS_KERNEL_FIELD(ssd16), bench_ssd16},
    {"boxblur3", VS_KERNEL_FIELD(boxblur3), bench_boxblur3},
    {"warp_rows", VS_KERNEL_FIELD(warp_rows), bench_warp_rows},
    {"sharpen_rows", VS_KERNEL_FIELD(sharpen_rows), bench_sharpen_rows},
    {"warp_rows16", VS_KERNEL_FIELD(warp_rows16), bench_warp_rows16},
    {"sharpen_rows16", VS_KERNEL_FIELD(sharpen_rows16), bench_sharpen_rows16},
};
static_assert(sizeof(DspContext) == std::size(kEntries) * sizeof(AnyFn),
              "DspContext and the harness's kernel entries differ: give every field of the table an entry");

}  // namespace

const std::vector<KernelEntry> &kernel_entries() {
  static const std::vector<KernelEntry> entries(std::begin(kEntries), std::end(kEntries));
  return entries;
}

std::vector<KernelVersion> versions_of(const char *kernel) {
  const KernelEntry *entry = nullptr;
  for (const KernelEntry &e : kernel_entries())
    if (std::strcmp(e.name, kernel) == 0) entry = &e;
  std::vector<KernelVersion> out;
  if (entry == nullptr) return out;
  const unsigned cpu = dsp_cpu_flags();
  for (const VersionFlags &v : kVersions) {
    // A version is skipped if it needs any flag the CPU lacks. For example, avx2 on a CPU with
    // only kDspSse2 leaves the kDspAvx2 bit set, so avx2 is skipped.
    if ((v.flags & ~cpu) != 0) continue;
    KernelVersion k{v.name, {}};
    dsp_init(&k.dsp, v.flags);
    // If avx2's context picks the same function for this kernel as the sse2 version already kept,
    // avx2 is left out for this kernel.
    if (!out.empty() && entry->pick(out.back().dsp) == entry->pick(k.dsp)) continue;
    out.push_back(k);
  }
  return out;
}

std::vector<KernelVersion> vector_versions_of(const char *kernel) {
  std::vector<KernelVersion> all = versions_of(kernel);
  // The first element is always "c": its flags of 0 pass every CPU, and it is added while out is
  // still empty.
  if (!all.empty()) all.erase(all.begin());
  return all;
}
