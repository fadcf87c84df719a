// Whole-frame warp and sharpening: the table's row kernels over all rows,
// split between two threads when the picture is large and a second core can
// run the helper.
#include "pipeline/threaded_kernels.h"

#include <cstdlib>

#include "pipeline/row_executor.h"
#include "platform/cpu.h"

namespace {

// Below this many output samples a frame is done on the calling thread: the
// hand-over would cost more than the helper saves.
constexpr long long kSplitMinSamples = 256 * 256;
// Chunks of whole row pairs, so each chroma row stays with its luma rows.
constexpr int kWarpChunkRows = 16;
constexpr int kSharpenChunkRows = 32;
constexpr int kCopyChunkRows = 64;

bool worth_splitting(int w, int h) {
  // Splitting rows pays only with a second core to run the helper on.
  static const bool two_cores = cpu_count() >= 2;
  return two_cores && static_cast<long long>(w) * h >= kSplitMinSamples;
}

template <typename Task, void (*Rows)(const Task &, int, int)>
void task_rows(const void *arg, int begin, int end) {
  Rows(*static_cast<const Task *>(arg), begin, end);
}

// Runs rows(task, ...) over rows 0 .. n - 1, split when `split`.
template <typename Task, void (*Rows)(const Task &, int, int)>
void run_rows(const Task &task, int n, int chunk, bool split) {
  if (split)
    run_rows_split(task_rows<Task, Rows>, &task, n, chunk);
  else
    Rows(task, 0, n);
}

struct WarpTask {
  WarpRowsFn rows;
  WarpJob job;
};

void warp_task_rows(const WarpTask &t, int begin, int end) { t.rows(t.job, begin, end); }

struct SharpenTask {
  SharpenRowsFn rows;
  SharpenJob job;
  PlaneView plane;
};

void sharpen_task_rows(const SharpenTask &t, int begin, int end) { t.rows(t.job, begin, end); }

void copy_task_rows(const SharpenTask &t, int begin, int end) {
  sharpen_copy_back(t.plane, as_const(t.job.out), begin, end);
}

}  // namespace

void warp_frame(const DspContext &dsp, const ConstYuv420View &src, const Yuv420View &dst,
                const WarpParams &params) {
  const WarpTask task{dsp.warp_rows, warp_setup(src, dst, params)};
  run_rows<WarpTask, warp_task_rows>(task, task.job.dst_h, kWarpChunkRows,
                                     worth_splitting(task.job.dst_w, task.job.dst_h));
}

void sharpen_frame(const DspContext &dsp, const PlaneView &plane) {
  const int w = plane.width, h = plane.height;
  if (w < 1 || h < 1) return;
  auto *out = static_cast<std::uint8_t *>(std::malloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h)));
  if (out == nullptr) return;
  const SharpenTask task{dsp.sharpen_rows, {as_const(plane), {out, w, w, h}}, plane};
  // Every row must be computed from the untouched plane before any is
  // written back: two passes.
  const bool split = worth_splitting(w, h);
  run_rows<SharpenTask, sharpen_task_rows>(task, h, kSharpenChunkRows, split);
  run_rows<SharpenTask, copy_task_rows>(task, h, kCopyChunkRows, split);
  std::free(out);
}
