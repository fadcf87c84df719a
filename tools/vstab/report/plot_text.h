// Small drawing helpers shared by the report's pictures.
#pragma once

#include <string>

#include <cairo.h>

enum class TextAlign { Left, Centre, Right };

// Draws `text` in the current colour with its baseline at y.
void draw_text(cairo_t *cr, const std::string &text, double x, double y, double size, TextAlign align,
               bool bold = false);

// printf-style text for labels.
std::string format_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
