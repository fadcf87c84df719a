// Whole-frame warp and sharpening: the table's row kernels over all rows,
// split between two threads when the picture is large and a second core can
// run the helper.
#include "pipeline/threaded_kernels.h"

#include <cstdlib>
#include <type_traits>

#include "dsp/sample_depth.h"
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

// A row kernel of the table and the job it runs on.
template <typename Job>
struct RowsTask {
  void (*rows)(const Job &, int, int);
  Job job;
};

template <typename Job>
void kernel_rows(const RowsTask<Job> &t, int begin, int end) {
  t.rows(t.job, begin, end);
}

template <typename Job>
void warp_job_frame(const RowsTask<Job> &task) {
  run_rows<RowsTask<Job>, kernel_rows<Job>>(task, task.job.dst_h, kWarpChunkRows,
                                            worth_splitting(task.job.dst_w, task.job.dst_h));
}

template <typename Job>
struct SharpenTask : RowsTask<Job> {
  decltype(Job::out) plane;
};

template <typename Job>
void copy_rows(const SharpenTask<Job> &t, int begin, int end) {
  sharpen_copy_back(t.plane, as_const(t.job.out), begin, end);
}

// Sharpens the plane in place with the table's rows: `job` holds all but the
// planes, the scratch picture is packed.
template <typename Job>
void sharpen_in_place(void (*rows)(const Job &, int, int), const decltype(Job::out) &plane, Job job) {
  using Sample = std::remove_pointer_t<decltype(plane.data)>;
  const int w = plane.width, h = plane.height;
  if (w < 1 || h < 1) return;
  auto *out = static_cast<Sample *>(
      std::malloc(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * sizeof(Sample)));
  if (out == nullptr) return;
  job.src = as_const(plane);
  job.out = {out, w, w, h};
  const SharpenTask<Job> task{{rows, job}, plane};
  // Every row must be computed from the untouched plane before any is
  // written back: two passes.
  const bool split = worth_splitting(w, h);
  run_rows<RowsTask<Job>, kernel_rows<Job>>(task, h, kSharpenChunkRows, split);
  run_rows<SharpenTask<Job>, copy_rows<Job>>(task, h, kCopyChunkRows, split);
  std::free(out);
}

}  // namespace

void warp_frame(const DspContext &dsp, const ConstYuv420View &src, const Yuv420View &dst,
                const WarpParams &params) {
  warp_job_frame(RowsTask<WarpJob>{dsp.warp_rows, warp_setup(src, dst, params)});
}

void warp_frame16(const DspContext &dsp, const ConstYuv420View16 &src, const Yuv420View16 &dst,
                  const WarpParams &params, int depth) {
  warp_job_frame(RowsTask<WarpJob16>{dsp.warp_rows16, warp_setup16(src, dst, params, depth)});
}

void sharpen_frame(const DspContext &dsp, const PlaneView &plane) {
  sharpen_in_place(dsp.sharpen_rows, plane, SharpenJob{});
}

void sharpen_frame16(const DspContext &dsp, const PlaneView16 &plane, int depth) {
  sharpen_in_place(dsp.sharpen_rows16, plane, SharpenJob16{{}, {}, depth_max_sample(depth)});
}
