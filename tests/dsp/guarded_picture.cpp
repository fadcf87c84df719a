/*
 * Checks guarded planes and pictures of 8- or 16-bit samples for damaged guards and for
 * differences. A plane check scans its samples in row order and reports the first failing position
 * as "(x, y)". A picture check runs the plane check on planes 0, 1 and 2 in turn and puts the
 * plane number in front. An empty string means the check passed.
 */
#include "guarded_picture.h"

namespace {

// "(x, y)", built by appending (GCC 12 reports a false overlap in
// "(" + std::to_string(x) at -O3).
std::string position(int x, int y) {
  std::string s = "(";
  s += std::to_string(x);
  s += ", ";
  s += std::to_string(y);
  s += ")";
  return s;
}

// The text in what supplies its own spaces, for example " at ".
std::string in_plane(int p, const char *what, const std::string &where) {
  std::string s = "plane ";
  s += std::to_string(p);
  s += what;
  s += where;
  return s;
}

}  // namespace

template <typename Sample>
std::string GuardedPlaneOf<Sample>::broken_guard() const {
  // Rows -1 and h are the guard rows. For example, with w 4 and pad 2, x runs from -2 to 5 and
  // every position outside 0..3 must still hold kGuard. Negative indices are valid because data()
  // starts one stride and pad samples into the storage.
  for (int y = -1; y <= h_; ++y)
    for (int x = -pad_; x < w_ + pad_; ++x) {
      const bool sample = y >= 0 && y < h_ && x >= 0 && x < w_;
      if (!sample && data()[y * stride_ + x] != kGuard) return position(x, y);
    }
  return "";
}

template <typename Sample>
std::string GuardedPlaneOf<Sample>::first_difference(const GuardedPlaneOf &want) const {
  // Only the samples inside the plane are compared, never the guards, and want is read at the same
  // positions.
  for (int y = 0; y < h_; ++y)
    for (int x = 0; x < w_; ++x)
      if (at(x, y) != want.at(x, y)) {
        std::string s = position(x, y);
        s += ": got ";
        // std::to_string takes the 8-bit sample as an integer, so the message shows a number
        // rather than a character.
        s += std::to_string(at(x, y));
        s += ", want ";
        s += std::to_string(want.at(x, y));
        return s;
      }
  return "";
}

template <typename Sample>
std::string GuardedPictureOf<Sample>::broken_guard() const {
  for (int p = 0; p < 3; ++p) {
    const std::string where = plane[p].broken_guard();
    if (!where.empty()) return in_plane(p, " guard at ", where);
  }
  return "";
}

template <typename Sample>
std::string GuardedPictureOf<Sample>::first_difference(const GuardedPictureOf &want) const {
  for (int p = 0; p < 3; ++p) {
    const std::string where = plane[p].first_difference(want.plane[p]);
    if (!where.empty()) return in_plane(p, " at ", where);
  }
  return "";
}

// These explicit instantiations supply the out-of-line members for both sample types.
template class GuardedPlaneOf<std::uint8_t>;
template class GuardedPlaneOf<std::uint16_t>;
template struct GuardedPictureOf<std::uint8_t>;
template struct GuardedPictureOf<std::uint16_t>;
