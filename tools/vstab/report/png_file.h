// Writing a cairo surface as a PNG file that replaces `path` only once it is
// complete.
#pragma once

#include <string>

#include <cairo.h>

// False with a short reason in *error; no partial file is left behind.
bool write_png_file(cairo_surface_t *surface, const std::string &path, std::string *error);
