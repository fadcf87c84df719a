/*
 * Draws three stacked panels (x, y and angle over time) under a title, an optional note and a
 * legend, then writes the picture as a PNG. Each panel shows the raw path, the smoothed path and a
 * shaded crop window around the smoothed one. Each Series picks one value from a PathPoint.
 * draw_panel scales its Frame to the data, fills the window band, lets draw_axes add the grid and
 * ticks, and then strokes both lines, clipped to the panel.
 */
#include "vstab/report/path_plot.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include <cairo.h>

#include "vstab/report/plot_text.h"
#include "vstab/report/report_file.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Colour {
  double r, g, b;
};
constexpr Colour kRawColour{0.85, 0.33, 0.10};
constexpr Colour kSmoothColour{0.00, 0.36, 0.75};
constexpr Colour kWindowColour{0.78, 0.90, 0.78};
constexpr Colour kGridColour{0.88, 0.88, 0.88};
constexpr Colour kInkColour{0.15, 0.15, 0.15};

void set_colour(cairo_t *cr, Colour c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

// A step of 1, 2 or 5 times a power of ten that cuts `range` into about `count` parts.
double tick_step(double range, int count) {
  const double raw = range / count;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (double m : {1.0, 2.0, 5.0})
    if (raw <= m * power) return m * power;
  return 10.0 * power;
}

// Tick labels with as many decimals as the step needs.
std::string tick_label(double value, double step) {
  // A step of 0.05 gives ceil(1.30) = 2 decimals, a step of 0.2 gives 1, and no label gets more
  // than 4.
  const int decimals = step >= 1.0 ? 0 : std::min(4, static_cast<int>(std::ceil(-std::log10(step))));
  // Ticks are reached by adding steps, so the tick at zero can land a hair off and would otherwise
  // print as -0.00.
  if (std::fabs(value) < step * 1e-6) value = 0.0;
  return format_text("%.*f", decimals, value);
}

// One panel: a quantity of the path over time.
struct Series {
  const char *label;                              // axis title
  std::function<double(const PathPoint &)> get;   // the value of one row, in the axis' unit
  double allowance;                               // crop window half-width, same unit
};

// Maps a time in t0..t1 across the width and a value in v0..v1 up the height, with larger values
// higher because cairo's y grows downward.
struct Frame {
  double left, top, width, height;
  double t0, t1, v0, v1;
  double x(double t) const { return left + (t - t0) / (t1 - t0) * width; }
  double y(double v) const { return top + height - (v - v0) / (v1 - v0) * height; }
};

void draw_axes(cairo_t *cr, const Frame &f, const char *label, bool time_labels) {
  cairo_set_line_width(cr, 1.0);
  const double vstep = tick_step(f.v1 - f.v0, 5);
  // Starts at the first multiple of the step at or above v0; the small tolerance keeps a tick that
  // lands on v1 after rounding.
  for (double v = std::ceil(f.v0 / vstep) * vstep; v <= f.v1 + vstep * 1e-9; v += vstep) {
    set_colour(cr, kGridColour);
    cairo_move_to(cr, f.left, f.y(v));
    cairo_line_to(cr, f.left + f.width, f.y(v));
    cairo_stroke(cr);
    set_colour(cr, kInkColour);
    draw_text(cr, tick_label(v, vstep), f.left - 8, f.y(v) + 5, 13, TextAlign::Right);
  }
  const double tstep = tick_step(f.t1 - f.t0, 10);
  for (double t = std::ceil(f.t0 / tstep) * tstep; t <= f.t1 + tstep * 1e-9; t += tstep) {
    set_colour(cr, kGridColour);
    cairo_move_to(cr, f.x(t), f.top);
    cairo_line_to(cr, f.x(t), f.top + f.height);
    cairo_stroke(cr);
    if (time_labels) {
      set_colour(cr, kInkColour);
      draw_text(cr, tick_label(t, tstep), f.x(t), f.top + f.height + 18, 13, TextAlign::Centre);
    }
  }
  set_colour(cr, kInkColour);
  cairo_rectangle(cr, f.left, f.top, f.width, f.height);
  cairo_stroke(cr);
  cairo_save(cr);
  // The axis title is turned a quarter turn so it reads upward, 62 pixels left of the panel; save
  // and restore undo the turn.
  cairo_translate(cr, f.left - 62, f.top + f.height / 2);
  cairo_rotate(cr, -kPi / 2);
  draw_text(cr, label, 0, 0, 15, TextAlign::Centre, true);
  cairo_restore(cr);
}

void draw_panel(cairo_t *cr, const PathPlotData &data, const Series &series, Frame f, bool time_labels) {
  // The shortest of the three arrays sets how many points are drawn, so the lines never read past
  // any of them.
  const std::size_t n = std::min({data.times.size(), data.raw.size(), data.smoothed.size()});
  // Starting at 0 keeps the zero line inside every panel. The window edges count too, so the whole
  // band fits.
  double lo = 0.0, hi = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double raw = series.get(data.raw[i]);
    const double smooth = series.get(data.smoothed[i]);
    lo = std::min({lo, raw, smooth - series.allowance});
    hi = std::max({hi, raw, smooth + series.allowance});
  }
  // A flat series, for example all zeros with no allowance, gets the range -1..1; the test is
  // written so that a NaN range takes this branch too.
  if (!(hi - lo > 1e-9)) {
    lo -= 1.0;
    hi += 1.0;
  }
  const double pad = (hi - lo) * 0.06;
  f.v0 = lo - pad;
  f.v1 = hi + pad;

  // The crop window first, so the lines stay on top of it.
  cairo_save(cr);
  cairo_rectangle(cr, f.left, f.top, f.width, f.height);
  cairo_clip(cr);
  // The band is one polygon: forward along the upper edge, back along the lower edge, then closed
  // and filled. With no current point, cairo treats the first line_to as a move.
  if (series.allowance > 0.0 && n > 0) {
    set_colour(cr, kWindowColour);
    for (std::size_t i = 0; i < n; ++i)
      cairo_line_to(cr, f.x(data.times[i]), f.y(series.get(data.smoothed[i]) + series.allowance));
    for (std::size_t i = n; i-- > 0;)
      cairo_line_to(cr, f.x(data.times[i]), f.y(series.get(data.smoothed[i]) - series.allowance));
    cairo_close_path(cr);
    cairo_fill(cr);
  }
  // The clip is dropped before the axes are drawn, because their tick labels and title lie outside
  // the panel.
  cairo_restore(cr);
  draw_axes(cr, f, series.label, time_labels);

  cairo_save(cr);
  cairo_rectangle(cr, f.left, f.top, f.width, f.height);
  cairo_clip(cr);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  auto line = [&](const std::vector<PathPoint> &points, Colour colour, double width) {
    set_colour(cr, colour);
    cairo_set_line_width(cr, width);
    for (std::size_t i = 0; i < n; ++i) cairo_line_to(cr, f.x(data.times[i]), f.y(series.get(points[i])));
    cairo_stroke(cr);
  };
  // The smoothed line is drawn last and wider, so it stays visible over the raw one.
  line(data.raw, kRawColour, 1.5);
  line(data.smoothed, kSmoothColour, 2.5);
  cairo_restore(cr);
}

void draw_legend(cairo_t *cr, const PathPlotData &data, double x, double y) {
  struct Entry {
    const char *text;
    Colour colour;
    bool band;
  };
  const Entry entries[] = {{data.raw_label.c_str(), kRawColour, false},
                           {data.smoothed_label.c_str(), kSmoothColour, false},
                           {"crop window (how far a frame may stray before a border shows)", kWindowColour, true}};
  for (const Entry &e : entries) {
    set_colour(cr, e.colour);
    if (e.band) {
      cairo_rectangle(cr, x, y - 10, 30, 12);
      cairo_fill(cr);
    } else {
      cairo_set_line_width(cr, 3.0);
      cairo_move_to(cr, x, y - 4);
      cairo_line_to(cr, x + 30, y - 4);
      cairo_stroke(cr);
    }
    set_colour(cr, kInkColour);
    draw_text(cr, e.text, x + 38, y, 14, TextAlign::Left);
    cairo_text_extents_t extents;
    cairo_text_extents(cr, e.text, &extents);
    // Each entry takes its 30-pixel swatch, an 8-pixel gap, the width of its text and 30 more
    // pixels before the next entry.
    x += 38 + extents.x_advance + 30;
  }
}

}  // namespace

bool draw_path_plot(const PathPlotData &data, const std::string &path, CommitRule rule, std::string *error) {
  std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kPathPlotWidth, kPathPlotHeight), cairo_surface_destroy);
  std::unique_ptr<cairo_t, decltype(&cairo_destroy)> context(cairo_create(surface.get()), cairo_destroy);
  cairo_t *cr = context.get();
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    *error = "cannot draw the path plot";
    return false;
  }
  release_font_caches_at_exit();
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  set_colour(cr, kInkColour);
  draw_text(cr, data.title, kPathPlotWidth / 2.0, 32, 20, TextAlign::Centre, true);
  // A note takes a line of its own between the title and the legend.
  const double note_height = data.note.empty() ? 0.0 : 22.0;
  if (!data.note.empty()) draw_text(cr, data.note, kPathPlotWidth / 2.0, 58, 14, TextAlign::Centre);
  draw_legend(cr, data, 100, 66 + note_height);

  // Angles and their allowance are multiplied by this factor, so the stored values are read as
  // radians.
  const double degrees = 180.0 / kPi;
  const Series series[] = {
      {"x (pixels)", [](const PathPoint &p) { return p.x; }, data.allowance.x},
      {"y (pixels)", [](const PathPoint &p) { return p.y; }, data.allowance.y},
      {"angle (degrees)", [degrees](const PathPoint &p) { return p.angle * degrees; }, data.allowance.angle * degrees},
  };
  // With fewer than two samples, or a last time of 0 or less, the time axis runs 0..1, so its span
  // is never zero.
  const double t1 = data.times.size() > 1 ? data.times.back() : 1.0;
  const double top = 90 + note_height, bottom = 60, gap = 22;
  // The three panels share what is left after the top area, a 60-pixel bottom margin for the time
  // labels and two 22-pixel gaps.
  const double height = (kPathPlotHeight - top - bottom - 2 * gap) / 3.0;
  for (int i = 0; i < 3; ++i) {
    Frame f{90, top + i * (height + gap), kPathPlotWidth - 90 - 30, height, 0.0, t1 > 0.0 ? t1 : 1.0, 0, 1};
    draw_panel(cr, data, series[i], f, i == 2);
  }
  set_colour(cr, kInkColour);
  draw_text(cr, "time (seconds)", 90 + (kPathPlotWidth - 120) / 2.0, kPathPlotHeight - 14, 15, TextAlign::Centre,
            true);
  cairo_surface_flush(surface.get());
  return write_png_file(surface.get(), path, rule, error);
}
