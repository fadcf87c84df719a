/*
 * Text helpers for the report's cairo pictures: aligned text drawing, printf-style formatting into
 * a 256-byte buffer, and one exit hook that frees the font caches.
 */
#include "vstab/report/plot_text.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <fontconfig/fontconfig.h>

namespace {

void release_font_caches() {
  // No cairo object is alive at exit; fontconfig's state goes after cairo's.
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace

void release_font_caches_at_exit() {
  static std::once_flag once;
  // call_once registers the atexit hook only once, however many pictures call this.
  std::call_once(once, [] { std::atexit(release_font_caches); });
}

void draw_text(cairo_t *cr, const std::string &text, double x, double y, double size, TextAlign align,
               bool bold) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text.c_str(), &extents);
  double left = x;
  // Alignment uses the advance width. Text 100 px wide, centred at x=500, starts at 450.
  if (align == TextAlign::Centre) left = x - extents.x_advance / 2.0;
  if (align == TextAlign::Right) left = x - extents.x_advance;
  cairo_move_to(cr, left, y);
  cairo_show_text(cr, text.c_str());
}

std::string format_text(const char *format, ...) {
  char buffer[256];
  va_list args;
  va_start(args, format);
  // vsnprintf stops at 255 characters plus the terminator, so longer text is cut.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  return buffer;
}
