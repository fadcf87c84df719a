// The parameter records of the sharpening: the plane as it was at entry and
// the scratch picture the rows are written to (each output sample reads the
// untouched plane, so nothing can be written back before all rows are
// done).
#pragma once

#include "dsp/plane_view.h"

struct SharpenJob {
  ConstPlaneView src;
  PlaneView out;  // src's size, a stride of its own (packed in the pipeline)
};

// A plane of 16-bit samples: results are clamped to 0 .. max_value.
struct SharpenJob16 {
  ConstPlaneView16 src;
  PlaneView16 out;
  int max_value;  // depth_max_sample of the picture's depth (dsp/sample_depth.h)
};

// Rows [begin, end) of out back into the plane.
void sharpen_copy_back(const PlaneView &plane, const ConstPlaneView &out, int begin, int end);
void sharpen_copy_back(const PlaneView16 &plane, const ConstPlaneView16 &out, int begin, int end);
