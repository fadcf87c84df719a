// Small drawing helpers shared by the report's pictures.
#pragma once

#include <string>

#include <cairo.h>

enum class TextAlign { Left, Centre, Right };

// Called before a picture draws text: arranges for cairo's and fontconfig's
// font caches, which live for the whole process, to be released when the
// program exits (so a leak check sees nothing left).
void release_font_caches_at_exit();

// Draws `text` in the current colour with its baseline at y.
void draw_text(cairo_t *cr, const std::string &text, double x, double y, double size, TextAlign align,
               bool bold = false);

// printf-style text for labels.
std::string format_text(const char *format, ...) __attribute__((format(printf, 1, 2)));
