// The different motions within one frame pair.
#include "motion/motion_hypotheses.h"

#include <algorithm>
#include <map>

namespace {

// Blocks within this many cuts of a hypothesis are taken out of the search
// for the next ones: its outliers by noise are no motion of their own. Not
// many more: where a first consensus straddles two motions close together
// (a held object turning a little against the background), its cut widens
// to the most the noise may take, and a wider shadow would hide the other
// motion's blocks from the next search altogether.
constexpr double kShadow = 1.5;
// Two groups of blocks move apart when one's blocks lie further than this
// many times their own spread, plus kMinApart pixels, from the other's motion.
constexpr double kApart = 2.0;
constexpr double kMinApart = 0.1;

void sort_by_size(std::vector<FoundHypothesis> &found) {
  std::stable_sort(found.begin(), found.end(), [](const FoundHypothesis &a, const FoundHypothesis &b) {
    return a.members.size() > b.members.size();
  });
}

// The parts of one hypothesis by the motions its blocks had before; empty
// when it has fewer than two parts worth fitting.
std::vector<FoundHypothesis> split_one(const std::vector<BlockTrack> &tracks, const FoundHypothesis &h,
                                       const std::vector<signed char> &history, int min_blocks) {
  std::map<int, std::vector<int>> by_origin;
  for (int i : h.members) {
    const int block = tracks[static_cast<std::size_t>(i)].block;
    if (block >= 0 && static_cast<std::size_t>(block) < history.size() && history[static_cast<std::size_t>(block)] >= 0)
      by_origin[history[static_cast<std::size_t>(block)]].push_back(i);
  }
  // The groups worth fitting, each with the motions it came from.
  struct Group {
    std::vector<int> members;
    std::vector<int> origins;
    SimilarityFit fit;
  };
  std::vector<Group> groups;
  auto fit_group = [&](Group &g) {
    std::vector<BlockTrack> part;
    for (int i : g.members) part.push_back(tracks[static_cast<std::size_t>(i)]);
    g.fit = fit_similarity(part, Similarity{});
    return g.fit.inliers >= min_blocks;
  };
  for (const auto &[origin, members] : by_origin) {
    if (static_cast<int>(members.size()) < min_blocks) continue;
    Group g{members, {origin}, {}};
    if (fit_group(g)) groups.push_back(std::move(g));
  }
  // Groups whose motions their own blocks cannot tell apart are one motion
  // that an earlier pair happened to split.
  auto median_residual = [&](const Group &g, const Similarity &m) {
    std::vector<double> r;
    for (int i : g.members) r.push_back(similarity_residual(m, tracks[static_cast<std::size_t>(i)]));
    std::nth_element(r.begin(), r.begin() + static_cast<std::ptrdiff_t>(r.size() / 2), r.end());
    return r[r.size() / 2];
  };
  auto told_apart = [&](const Group &a, const Group &b) {
    return median_residual(a, b.fit.model) > kApart * median_residual(a, a.fit.model) + kMinApart ||
           median_residual(b, a.fit.model) > kApart * median_residual(b, b.fit.model) + kMinApart;
  };
  for (bool merged = true; merged && groups.size() > 1;) {
    merged = false;
    for (std::size_t a = 0; a < groups.size() && !merged; ++a) {
      for (std::size_t b = a + 1; b < groups.size() && !merged; ++b) {
        if (told_apart(groups[a], groups[b])) continue;
        Group &g = groups[a];
        g.members.insert(g.members.end(), groups[b].members.begin(), groups[b].members.end());
        g.origins.insert(g.origins.end(), groups[b].origins.begin(), groups[b].origins.end());
        groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(b));
        if (!fit_group(g)) groups.erase(groups.begin() + static_cast<std::ptrdiff_t>(a));
        merged = true;
      }
    }
  }
  if (groups.size() < 2) return {};
  std::vector<FoundHypothesis> parts;
  for (const Group &g : groups) parts.push_back(FoundHypothesis{g.fit.model, g.fit.cut, {}});
  auto came_from = [&](std::size_t p, int origin) {
    return std::find(groups[p].origins.begin(), groups[p].origins.end(), origin) != groups[p].origins.end();
  };
  for (int i : h.members) {
    const BlockTrack &t = tracks[static_cast<std::size_t>(i)];
    const int origin = t.block >= 0 && static_cast<std::size_t>(t.block) < history.size()
                           ? history[static_cast<std::size_t>(t.block)]
                           : -1;
    int chosen = -1;
    double best = 1.0;  // residual over cut: below 1 fits
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const double r = similarity_residual(parts[p].model, t) / parts[p].cut;
      if (r >= 1.0) continue;
      if (came_from(p, origin)) {
        chosen = static_cast<int>(p);
        break;
      }
      if (r < best) {
        best = r;
        chosen = static_cast<int>(p);
      }
    }
    if (chosen >= 0) parts[static_cast<std::size_t>(chosen)].members.push_back(i);
  }
  std::vector<FoundHypothesis> kept;
  for (FoundHypothesis &part : parts)
    if (static_cast<int>(part.members.size()) >= min_blocks) kept.push_back(std::move(part));
  if (kept.size() < 2) return {};
  return kept;
}

}  // namespace

std::vector<FoundHypothesis> split_by_history(const std::vector<BlockTrack> &tracks,
                                              const std::vector<FoundHypothesis> &found,
                                              const std::vector<signed char> &history, int min_blocks) {
  std::vector<FoundHypothesis> out;
  for (const FoundHypothesis &h : found) {
    std::vector<FoundHypothesis> parts = history.empty() ? std::vector<FoundHypothesis>{}
                                                         : split_one(tracks, h, history, min_blocks);
    if (parts.empty())
      out.push_back(h);
    else
      for (FoundHypothesis &part : parts) out.push_back(std::move(part));
  }
  sort_by_size(out);
  return out;
}

std::vector<FoundHypothesis> find_hypotheses(const std::vector<BlockTrack> &tracks, int max_count, int min_blocks) {
  std::vector<FoundHypothesis> found;
  std::vector<int> left(tracks.size());
  for (std::size_t i = 0; i < tracks.size(); ++i) left[i] = static_cast<int>(i);
  while (static_cast<int>(found.size()) < max_count && static_cast<int>(left.size()) >= min_blocks) {
    std::vector<BlockTrack> rest;
    rest.reserve(left.size());
    for (int i : left) rest.push_back(tracks[static_cast<std::size_t>(i)]);
    const SimilarityFit fit = fit_similarity(rest, Similarity{});
    if (fit.inliers < min_blocks) break;
    FoundHypothesis h;
    h.model = fit.model;
    h.cut = fit.cut;
    std::vector<int> still_left;
    for (std::size_t k = 0; k < rest.size(); ++k) {
      const double r = similarity_residual(fit.model, rest[k]);
      if (r < fit.cut)
        h.members.push_back(left[k]);
      else if (r >= kShadow * fit.cut)
        still_left.push_back(left[k]);
    }
    if (static_cast<int>(h.members.size()) < min_blocks) break;
    found.push_back(std::move(h));
    left.swap(still_left);
  }
  sort_by_size(found);
  return found;
}
