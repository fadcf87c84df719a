// The stabilize pass's request made from a job's paths and options, in one
// place for the worker and for the benchmarks that run the pass directly.
#pragma once

#include "api/options.h"
#include "pipeline/stabilize_pass.h"

// Paths and options of the request; the transforms sources get the
// "transforms" and "settings" options. The request points into `options`,
// which must outlive it. The caller adds the registry's entry, the job's own
// transforms name and the start time.
StabilizeRequest stabilize_request(const char *input_path, const char *output_path,
                                   const StabilizeOptions &options);
