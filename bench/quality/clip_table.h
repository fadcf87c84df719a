// The generated clips the quality figures are taken on: every size, shake
// level and content of the table, plus a clip with a cut and one with a fade.
#pragma once

#include <string>
#include <vector>

#include "clipgen/clipgen.h"

struct Recipe {
  std::string name;  // "320x240 strong +held", ...
  ClipSpec clip_spec;
};

// In the table's order (a clip's index in it, from 1, names its files).
std::vector<Recipe> clip_table();
