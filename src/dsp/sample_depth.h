// Bits per sample of a picture of 16-bit samples: 9 to 16 in practice, 8 too
// (8-bit values held in 16-bit words). A depth outside 1 .. 16 is taken as
// the nearest one, so every value below is defined.
#pragma once

#include <cstdint>

inline int clamp_depth(int depth) { return depth < 1 ? 1 : (depth > 16 ? 16 : depth); }

// The brightest value a sample of this depth holds: (1 << depth) - 1.
inline std::uint16_t depth_max_sample(int depth) {
  return static_cast<std::uint16_t>((1u << clamp_depth(depth)) - 1u);
}

// The chroma value of no colour: 1 << (depth - 1), as 128 is for 8 bits.
inline std::uint16_t depth_neutral_chroma(int depth) {
  return static_cast<std::uint16_t>(1u << (clamp_depth(depth) - 1));
}
