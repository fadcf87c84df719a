// Writing a cairo surface as a PNG file that takes its path only once it is
// complete, and replaces what stands there only when allowed.
#pragma once

#include <string>

#include <cairo.h>

#include "platform/file_commit.h"

// The picture is written to a hidden file beside `path` (named so that a
// later run can tell a killed run's leftover), stored durably, then moved
// to `path` as `rule` says. False with a short reason in *error; no partial
// file is left behind.
bool write_png_file(cairo_surface_t *surface, const std::string &path, CommitRule rule, std::string *error);
