// Writing a file of the report (a picture, the page) so that it takes its
// path only once it is complete, and replaces what stands there only when
// allowed.
#pragma once

#include <cstdio>
#include <functional>
#include <string>

#include <cairo.h>

#include "platform/file_commit.h"

// What `body` writes into the stream (it returns false when a write failed)
// goes to a hidden file beside `path` (named so that a later run can tell a
// killed run's leftover), is stored durably, then moved to `path` as `rule`
// says. False with a short reason in *error; no partial file is left behind.
bool write_report_file(const std::string &path, CommitRule rule, const std::function<bool(std::FILE *)> &body,
                       std::string *error);

// The surface as a PNG file, written as write_report_file writes.
bool write_png_file(cairo_surface_t *surface, const std::string &path, CommitRule rule, std::string *error);
