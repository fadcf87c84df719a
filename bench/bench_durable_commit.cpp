// What storing the finished output durably costs: the whole stabilization
// with every file synced before it takes its path (and its directory after),
// against the same stabilization with the syncs left out. Both run side by
// side, alternating, each in its own child process.
//
//   bench_durable_commit CLIP [REPEATS]
//
// Make the clip first, in its own step (scripts/bench.sh does):
//   vs_clipgen --out clip.mp4 --size 1920x1080 --frames 300 --preset fast --bitrate 8000000 --shake 8
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "platform/file_commit.h"
#include "support/bench_support.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CLIP [REPEATS]\n", argv[0]);
    return 2;
  }
  const std::string clip = argv[1];
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
  const std::string trf = analyze_for_transforms(clip);
  if (trf.empty()) return 1;
  const std::string options = "{\"transforms\":\"" + trf + "\"}";
  const std::string out = clip + ".bench_durable.mp4";

  Comparison c = compare_in_children(
      [&] {
        set_commit_syncs(false);
        return stabilize_blocking(clip, out, options);
      },
      [&] { return stabilize_blocking(clip, out, options); }, repeats);
  unlink(out.c_str());
  if (!c.ok) {
    std::fprintf(stderr, "a measurement failed\n");
    return 1;
  }
  std::printf("clip %s, %d frames, median of %d runs\n", clip.c_str(), c.frames, repeats);
  print_comparison(c, "without syncs", "synced output", 1.03, 5);
  return 0;
}
