"""python3 -m videostabilizer.batch INPUT... -o DIR [options]"""
from __future__ import annotations

import argparse
import json
import sys
from typing import List, Optional

from .._errors import VideoStabilizerError
from .._library import library
from . import _options, plan, run_planned
from ._cluster import cluster_client
from ._progress import Progress
from ._result import FileResult

EXIT_FAILED = 1
EXIT_INTERRUPTED = 130  # 128 + SIGINT, as vstab

DESCRIPTION = """\
Stabilizes each INPUT into DIR/<name>_stabilized.<extension> on a Dask
cluster, as 'vstab stabilize INPUT... -o DIR' would one after another (the
same names, options and defaults). A folder is walked for the videos in it.
An input whose output is already there is skipped unless --overwrite, so a
stopped batch resumes where it stopped. Exit status 0 when every input
succeeded (or was skipped), 1 when any failed, 130 when stopped."""


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog="python3 -m videostabilizer.batch", description=DESCRIPTION)
    p.add_argument("inputs", nargs="+", metavar="INPUT", help="a video file, or a folder of them")
    p.add_argument("-o", "--output-dir", required=True, metavar="DIR", help="where every output goes")
    _options.add_arguments(p)
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="run on the Dask scheduler at ADDRESS (tcp://host:8786) instead of a local cluster")
    p.add_argument("--workers", type=int, metavar="N",
                   help="worker processes of the local cluster (default: one per core)")
    p.add_argument("--json", action="store_true", help="print one JSON object per file")
    p.add_argument("--quiet", action="store_true", help="no progress bar")
    return p


def main(argv: Optional[List[str]] = None) -> int:
    # Paths that are not UTF-8 come back from the library as surrogate
    # escapes: printed as their own bytes, as vstab prints them.
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="surrogateescape")
    arguments = parser().parse_args(argv)
    if arguments.workers is not None and arguments.workers < 1:
        parser().error("--workers takes a number of processes from 1 up")
    if arguments.workers is not None and arguments.scheduler:
        parser().error("--workers sets up the local cluster; with --scheduler the cluster has its own")
    values = _options.from_arguments(arguments)
    try:
        work = plan(arguments.inputs, arguments.output_dir, values["format"])
    except ValueError as error:  # two inputs, one output: as vstab, a usage error (status 2)
        parser().error(str(error))
    except OSError as error:
        print(f"videostabilizer.batch: {error}", file=sys.stderr)
        return EXIT_FAILED
    if not arguments.scheduler:
        # The local cluster's workers load the library as this process does:
        # one that cannot is said once, before any worker starts.
        try:
            library()
        except VideoStabilizerError as error:
            print(f"videostabilizer.batch: {error}", file=sys.stderr)
            return EXIT_FAILED
    if not work.files:
        print("videostabilizer.batch: no video file found in the inputs", file=sys.stderr)
        return EXIT_FAILED
    progress = Progress(len(work.files), quiet=arguments.quiet)

    def report(result: FileResult) -> None:
        if arguments.json:
            progress.write(json.dumps(result.as_dict()), sys.stdout)
        else:
            progress.write(result.line(), sys.stdout if result.ok else sys.stderr)
        progress.advance()

    try:
        with cluster_client(arguments.scheduler, arguments.workers) as client, progress:
            results = run_planned(client, work, values, report)
    except KeyboardInterrupt:
        print("videostabilizer.batch: stopped; every file not done is left as it was", file=sys.stderr)
        return EXIT_INTERRUPTED
    except ImportError as error:
        print(f"videostabilizer.batch: {error}", file=sys.stderr)
        return EXIT_FAILED
    return 0 if all(r.ok for r in results) else EXIT_FAILED


if __name__ == "__main__":
    sys.exit(main())
