// The containers vstab writes: those of the library's container table that
// hold the video it asks the library for.
#pragma once

#include <string>

#include "base/containers.h"

// The container of `extension` (without its dot, ignoring case) when vstab
// writes it, else null.
const Container *writable_container(const std::string &extension);

// Their extensions in the table's order: "mp4, m4v, mov, mkv, avi, ts".
std::string writable_extensions();

// The extension of a path's file name: the text after its last dot, "" when
// it has none (a leading dot starts a hidden name, not an extension).
std::string file_extension(const std::string &path);

// Why vstab will not write OUTPUT without --format ("" when it will):
// "OUTPUT: unsupported output extension .EXT (mp4, ...)".
std::string output_extension_problem(const std::string &output);
