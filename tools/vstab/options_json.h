// The options text of one stabilization, in the library's JSON form.
#pragma once

#include <string>

#include "vstab/stabilize_options.h"

// Builds the options object for `options` with `strength` (the value given or
// the one chosen for this input; below 0: "auto", the library's choice from
// the shake it measures), the plan file's and the before-and-after video's
// paths (empty: none): members
// escaped by the JSON writer, so paths with quotes, backslashes or control
// characters arrive intact, and bytes that are not UTF-8 written as the
// escapes \udc80 to \udcff that the library reads back as those bytes.
// Without --overwrite it asks the library not to replace a file that
// appears at the output meanwhile.
std::string stabilize_options_json(const StabilizeOptions &options, int strength, const std::string &plan = "",
                                   const std::string &compare = "");
