// The options text of one stabilization, in the library's JSON form.
#pragma once

#include <string>

#include "vstab/stabilize_options.h"

// Builds the options object for `options` with `strength` (the value given or
// the one chosen for this input; below 0: "auto", the library's choice from
// the shake it measures) and the plan file's path (empty: none): members
// escaped by the JSON writer, so paths with quotes, backslashes or control
// characters arrive intact.
std::string stabilize_options_json(const StabilizeOptions &options, int strength, const std::string &plan = "");
