// Fades and flashes change a picture's brightness and contrast from one
// frame to the next; block matching would see every block change. Bringing
// two images to the same brightness and contrast first lets the blocks be
// followed through a fade as long as some texture remains.
#pragma once

#include <cstdint>
#include <vector>

#include "motion/pair_motion.h"

// When the brightness (mean) or contrast (standard deviation) of two images
// of the same size differ by more than consecutive frames of steady footage
// do, maps the one with less contrast by the straight line that gives it the
// other's mean and deviation (a stretch of at most four), into `storage`
// (packed, a stride of its width), points its view there and returns true.
// Returns false, changing nothing, when they already agree or when either is
// too flat to hold texture.
bool match_brightness(LumaView &a, LumaView &b, std::vector<std::uint8_t> &storage);
