#include "vstab/results_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "vstab/commands.h"

namespace {

int g_write_error = 0;  // errno of the first failed write of the results

}  // namespace

bool flush_results() {
  if (std::fflush(stdout) != 0 && g_write_error == 0) g_write_error = errno != 0 ? errno : EIO;
  // A write of an earlier printf may have failed without a flush.
  if (std::ferror(stdout) && g_write_error == 0) g_write_error = EIO;
  return g_write_error == 0;
}

int status_after_results(int status) {
  if (flush_results()) return status;
  std::fprintf(stderr, "vstab: cannot write the results to stdout: %s\n", std::strerror(g_write_error));
  return status == kExitSuccess ? kExitFailure : status;
}
