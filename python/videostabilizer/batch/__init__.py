"""Batches of videos on a Dask cluster.

Each input is one task that stabilizes it into the output folder as ``vstab
stabilize INPUT... -o DIR`` does: the same output names, options and
defaults. By default the tasks run on a local cluster of worker processes
on this machine; given a :class:`distributed.Client`, on its cluster (whose
workers have this package and the library, and see the inputs and the
output folder at the same paths)::

    from videostabilizer import batch

    for result in batch.run(["flights/"], "steady/", strength=6):
        print(result.line())

A batch is safe to stop and to repeat: outputs appear only complete, an
input whose output is already there is skipped unless ``overwrite=True`` (so
a stopped batch resumes where it stopped), a task whose worker dies is run
again elsewhere, and a failing input does not stop the others.

From a shell: ``python3 -m videostabilizer.batch INPUT... -o DIR``.
Needs Dask (Debian: python3-dask, python3-distributed); the rest of the
package does not.
"""
from __future__ import annotations

import contextlib
import os
import uuid
from dataclasses import dataclass
from typing import Any, Callable, Iterable, List, Optional

from ._cluster import cluster_client, distributed
from ._inputs import expand_inputs, name_collision, output_path, remove_abandoned_partials
from ._options import OPTIONS, checked
from ._result import FileResult
from ._task import stabilize_file

__all__ = ["OPTIONS", "FileResult", "Plan", "plan", "run", "run_planned"]


def _task(input_path: str, output: str, values: dict, stop_name: str) -> FileResult:
    # Runs on a worker: the batch's stop is a distributed Event, asked on
    # the worker's own connection to the scheduler.
    stop = distributed().Event(stop_name)
    return stabilize_file(input_path, output, values, lambda seconds: stop.wait(timeout=seconds))


def _collect(future: Any, result: FileResult) -> FileResult:
    """The task's result, or a failed one saying why the task gave none (its
    workers died, or it raised)."""
    try:
        return future.result()
    except distributed().KilledWorker:
        return result.ended("failed", "the workers that ran it died (killed or out of memory)")
    except Exception as error:  # the task's own fault, reported with the file
        return result.ended("failed", f"{type(error).__name__}: {error}")


def run(
    inputs: Iterable[os.PathLike],
    out_dir: os.PathLike,
    client: Any = None,
    *,
    workers: Optional[int] = None,
    on_result: Optional[Callable[[FileResult], None]] = None,
    **options: Any,
) -> List[FileResult]:
    """Stabilizes every input into ``out_dir`` and returns one
    :class:`FileResult` per input file, in input order (a folder given is
    walked for videos, see the README).

    ``options`` are those of ``vstab stabilize`` by their Python names
    (``format``, ``strength``, ``mode``, ``crop``, ``codec``, ``bit_depth``,
    ``crf``, ``bitrate``, ``preset``, ``sharpen``, ``keep_audio``,
    ``overwrite``; :data:`OPTIONS` lists them with their defaults).
    ``client``: a Dask client to run on (None: a local cluster of
    ``workers`` processes, by default one per core, made for this batch).
    ``on_result`` is called in this thread with each result as its file ends.

    Raises NotADirectoryError before any work when ``out_dir`` is no
    folder, ValueError when two inputs would write the same output, TypeError or ValueError for a bad
    option, ImportError when Dask is missing. A KeyboardInterrupt (Ctrl-C)
    stops the batch: running jobs are cancelled and no file is started;
    once they have ended (so nothing is written afterwards) it is raised.
    """
    values = checked(options)
    work = plan(inputs, out_dir, values["format"])
    if client is None:
        with cluster_client(workers=workers) as own_client:
            return run_planned(own_client, work, values, on_result)
    return run_planned(client, work, values, on_result)


@dataclass
class Plan:
    """The files of a batch and the output each gets."""

    files: List[str]
    outputs: List[str]


def plan(inputs: Iterable[os.PathLike], out_dir: os.PathLike, format: str = "") -> Plan:
    """The input files (folders walked) and their outputs in ``out_dir``
    (``format``: the container of every output, "" for each input's own).
    Raises NotADirectoryError when ``out_dir`` is no folder, ValueError when
    two inputs would write the same output."""
    out_dir = os.fspath(out_dir)
    if not os.path.isdir(out_dir):
        raise NotADirectoryError(f"{out_dir}: not a directory")
    files = expand_inputs(inputs, out_dir)
    outputs = [output_path(f, out_dir, format) for f in files]
    collision = name_collision(files, outputs)
    if collision:
        raise ValueError(collision + "; nothing was started")
    return Plan(files, outputs)


def run_planned(client: Any, work: Plan, values: dict, on_result: Any = None) -> List[FileResult]:
    """Runs a planned batch on ``client`` with checked option values (see
    :func:`run`)."""
    files, outputs = work.files, work.outputs
    dist = distributed()
    batch = uuid.uuid4().hex
    stop = dist.Event(f"videostabilizer-batch-{batch}-stop", client=client)
    futures = [
        client.submit(_task, f, o, values, stop.name, key=f"stabilize-{i}-{batch}", pure=False)
        for i, (f, o) in enumerate(zip(files, outputs))
    ]
    index = {future.key: i for i, future in enumerate(futures)}
    results = [FileResult(input=f, output=o) for f, o in zip(files, outputs)]
    try:
        for future in dist.as_completed(futures):
            i = index[future.key]
            results[i] = _collect(future, results[i])
            if on_result is not None:
                on_result(results[i])
    except BaseException:
        # Ctrl-C, or on_result raised: every task still to start ends at
        # once, every running job is cancelled; the batch returns only once
        # they all have ended, so no output appears after it.
        stop.set()
        dist.wait(futures)
        raise
    finally:
        for output in outputs:
            remove_abandoned_partials(output)
        # The event lives on the scheduler until cleared; a scheduler that is
        # gone by now has nothing left to clear.
        with contextlib.suppress(OSError):
            stop.clear()
    return results
