#!/usr/bin/env python3
"""Stabilizes every video of a folder, with a progress bar per file.

    PYTHONPATH=python VIDEOSTABILIZER_LIBRARY=build/release/libvideostabilizer.so \\
        python3 examples/stabilize.py FOLDER [--out DIR] [--strength N]

Each video (by extension) is analyzed, then stabilized into DIR (default
FOLDER/stabilized) under its own name. The bar is tqdm's when tqdm is
installed, a plain one otherwise. Ctrl-C cancels the running job and stops.
Exit status: 0 when every video was stabilized, 1 when one failed, 130 on
Ctrl-C.
"""
import argparse
import os
import sys
from pathlib import Path

import videostabilizer as vs

VIDEO_EXTENSIONS = {".mp4", ".m4v", ".mov", ".mkv", ".avi", ".ts"}

try:
    from tqdm import tqdm
except ImportError:
    tqdm = None


class TextBar:
    """A bar of 30 marks on stderr, for when tqdm is missing."""

    def __init__(self, desc, total):
        self.desc, self.total, self.n = desc, total, 0
        self._draw()

    def update(self, step):
        if step:
            self.n += step
            self._draw()

    def _draw(self):
        marks = 30 * self.n // self.total
        sys.stderr.write(f"\r{self.desc:<32.32} [{'#' * marks:<30}] {self.n:3d}%")
        sys.stderr.flush()

    def close(self):
        sys.stderr.write("\n")


def progress_bar(desc):
    """A bar from 0 to 100 and the progress callback that moves it."""
    bar = tqdm(desc=desc, total=100, unit="%") if tqdm else TextBar(desc, 100)

    def follow(report):
        bar.update(max(0, report["percent"] - bar.n))

    return bar, follow


def run_with_bar(desc, job_call, **arguments):
    bar, follow = progress_bar(desc)
    try:
        report = job_call(progress=follow, **arguments)
        bar.update(100 - bar.n)  # the last report of a job need not say 100
        return report
    finally:
        bar.close()


def stabilize_one(video, output, strength):
    analysis = run_with_bar(f"{video.name}: analyze", vs.analyze, path=video)
    try:
        return run_with_bar(
            f"{video.name}: stabilize",
            vs.stabilize,
            input=video,
            output=output,
            strength=strength,
            transforms=analysis["transforms_path"],
        )
    finally:
        # The analysis files are only needed for this stabilization.
        for leftover in (analysis["transforms_path"], analysis["settings_path"]):
            if os.path.exists(leftover):
                os.remove(leftover)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("folder", type=Path)
    parser.add_argument("--out", type=Path, help="where the stabilized videos go (default FOLDER/stabilized)")
    parser.add_argument("--strength", type=float, help="0 to 10 (default: the library's, 5)")
    args = parser.parse_args()

    out_dir = args.out or args.folder / "stabilized"
    videos = sorted(p for p in args.folder.iterdir() if p.is_file() and p.suffix.lower() in VIDEO_EXTENSIONS)
    if not videos:
        print(f"no videos in {args.folder}", file=sys.stderr)
        return 1
    out_dir.mkdir(parents=True, exist_ok=True)
    count = f"{len(videos)} video" + ("" if len(videos) == 1 else "s")
    print(f"videostabilizer {vs.version()}: {count} into {out_dir}")

    failed = 0
    for video in videos:
        try:
            report = stabilize_one(video, out_dir / video.name, args.strength)
        except vs.VideoStabilizerError as error:
            print(f"{video.name}: failed: {error}", file=sys.stderr)
            failed += 1
            continue
        except KeyboardInterrupt:
            print(f"{video.name}: cancelled", file=sys.stderr)
            return 130
        print(f"{video.name}: {report['frames']} frames, crop {report['crop_percent']}%, "
              f"{report['size_mb']} MB in {report['elapsed_ms']} ms -> {report['output']}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
