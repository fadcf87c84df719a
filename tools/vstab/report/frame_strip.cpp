/*
 * Lays out and paints pairs of before and after pictures on a white cairo image and writes the
 * image as a PNG. frame_strip_layout turns the thumbnail size and row count into positions.
 * draw_frame_strip first checks that every picture matches the size of the first, then draws the
 * column titles and, for each pair, its time label and both pictures, painted straight from their
 * pixel buffers.
 */
#include "vstab/report/frame_strip.h"

#include <memory>

#include <cairo.h>

#include "vstab/report/plot_text.h"
#include "vstab/report/report_file.h"

namespace {

constexpr int kMargin = 16;
constexpr int kGap = 12;        // between the two pictures of a pair
constexpr int kHeader = 36;     // the column titles
constexpr int kLabel = 24;      // a pair's time, above its pictures
constexpr int kRowGap = 8;

// Paints a picture with its top-left corner at (x, y).
void paint_picture(cairo_t *cr, const RgbPicture &picture, int x, int y) {
  // The pixels are wrapped in place, not copied, so they must already be in cairo's RGB24 layout
  // with picture.stride; cairo only reads them here.
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> source(
      cairo_image_surface_create_for_data(const_cast<unsigned char *>(picture.pixels.data()), CAIRO_FORMAT_RGB24,
                                          picture.width, picture.height, picture.stride),
      cairo_surface_destroy);
  cairo_set_source_surface(cr, source.get(), x, y);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);  // drop the reference before the surface goes
}

}  // namespace

// For 400x225 thumbnails and 3 rows this gives before_x 16, after_x 428, first_y 60, row_step 257,
// width 844, and height 36 + 3·249 + 2·8 + 16 = 815.
FrameStripLayout frame_strip_layout(int thumb_width, int thumb_height, int rows) {
  FrameStripLayout layout;
  layout.before_x = kMargin;
  layout.after_x = kMargin + thumb_width + kGap;
  layout.first_y = kHeader + kLabel;
  layout.row_step = kLabel + thumb_height + kRowGap;
  layout.width = 2 * kMargin + 2 * thumb_width + kGap;
  // Gaps come only between rows, so zero rows give just the header and the bottom margin, 52
  // pixels.
  layout.height = kHeader + rows * (kLabel + thumb_height) + (rows > 0 ? (rows - 1) * kRowGap : 0) + kMargin;
  return layout;
}

bool draw_frame_strip(const std::vector<FramePair> &pairs, const std::string &path, CommitRule rule,
                      std::string *error) {
  // The first picture is checked before its size is read.
  if (pairs.empty() || pairs[0].before == nullptr) {
    *error = "no frames to show";
    return false;
  }
  const int tw = pairs[0].before->width, th = pairs[0].before->height;
  for (const FramePair &pair : pairs) {
    if (pair.before == nullptr || pair.after == nullptr || pair.before->width != tw || pair.before->height != th ||
        pair.after->width != tw || pair.after->height != th) {
      *error = "the frames to show differ in size";
      return false;
    }
  }
  const FrameStripLayout layout = frame_strip_layout(tw, th, static_cast<int>(pairs.size()));
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, layout.width, layout.height), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
  cairo_t *cr = context.get();
  // A surface or context that failed to be created shows here as an error status, not as null.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    *error = "cannot draw the frame strip";
    return false;
  }
  release_font_caches_at_exit();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
  draw_text(cr, "before", layout.before_x + tw / 2.0, kHeader - 12, 17, TextAlign::Centre, true);
  draw_text(cr, "after", layout.after_x + tw / 2.0, kHeader - 12, 17, TextAlign::Centre, true);
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    // y is the top of a picture; its time label sits 7 pixels above it, inside the label band.
    const int y = layout.first_y + static_cast<int>(i) * layout.row_step;
    cairo_set_source_rgb(cr, 0.15, 0.15, 0.15);
    draw_text(cr, format_text("t = %.2f s", pairs[i].time), layout.before_x, y - 7, 14, TextAlign::Left);
    paint_picture(cr, *pairs[i].before, layout.before_x, y);
    paint_picture(cr, *pairs[i].after, layout.after_x, y);
  }
  // Drawing is flushed to the pixels before they are written out.
  cairo_surface_flush(surface.get());
  return write_png_file(surface.get(), path, rule, error);
}
