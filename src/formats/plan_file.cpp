/*
 * Writes a PlanTable as the plan file: a comment line of the job's settings, the CSV header, then
 * one row per frame, pairing camera, followed and correction entries by index.
 */
#include "formats/plan_file.h"

#include <algorithm>

bool write_plan(std::FILE *stream, const PlanTable &table) {
  std::fprintf(stream, "# mode=%s strength=%d zoom=%.6f crop_percent=%.2f\n", table.mode, table.strength, table.zoom,
               table.crop_percent);
  std::fputs("frame,camera_x,camera_y,camera_angle,path_x,path_y,path_angle,correction_x,correction_y,"
             "correction_angle,zoom\n",
             stream);
  // The three pointers must be non-null; rows stop at the shortest vector.
  const std::size_t n =
      std::min({table.camera->size(), table.followed->size(), table.corrections->size()});
  for (std::size_t i = 0; i < n; ++i) {
    const PathPoint &c = (*table.camera)[i], &p = (*table.followed)[i];
    const Correction &k = (*table.corrections)[i];
    // The zoom column is the job's zoom times the frame's scale, e.g. 0.97 × 1.02 = 0.98940000.
    std::fprintf(stream, "%zu,%.6f,%.6f,%.8f,%.6f,%.6f,%.8f,%.6f,%.6f,%.8f,%.8f\n", i, c.x, c.y, c.angle, p.x, p.y,
                 p.angle, k.tx, k.ty, k.angle, table.zoom * k.scale);
  }
  // The flush brings out buffered write errors, and ferror catches any earlier failed write.
  return std::fflush(stream) == 0 && !std::ferror(stream);
}
