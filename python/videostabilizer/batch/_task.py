"""One file of a batch, as a worker runs it: what ``vstab stabilize -o DIR``
does for each input (the optical mode measures the motion in the
stabilization itself, at the strength its measured shake suggests unless one
is given; the smooth mode analyses first and takes the strength the analysis
suggests), with the batch's stop watched throughout."""
from __future__ import annotations

import ctypes
import ctypes.util
import functools
import os
import re
import tempfile
from typing import Any, Callable, Dict, Mapping, Optional

from .._calls import start_analysis, start_stabilization_with
from .._errors import VideoStabilizerError
from .._jobs import Job
from .._texts import json_bytes
from ._inputs import remove_abandoned_partials
from ._options import library_options
from ._result import FileResult

# The strength when no analysis suggests one (as vstab).
DEFAULT_STRENGTH = 5

# The first line of a plan file names the strength the job applied.
_PLAN_STRENGTH = re.compile(rb"^# mode=\S+ strength=(\d+)")

#: How long a running job goes between looks at the batch's stop, in seconds.
STOP_LOOK_INTERVAL = 0.2


# FFmpeg's level for warnings: what vstab shows of FFmpeg's messages.
_AV_LOG_WARNING = 24


@functools.lru_cache(maxsize=None)
def quiet_ffmpeg() -> None:
    """FFmpeg in this worker prints its warnings and errors only, as in vstab
    (its default would print every encoder's summary into the batch's
    terminal)."""
    name = ctypes.util.find_library("avutil")
    if name is not None:
        ctypes.CDLL(name).av_log_set_level(_AV_LOG_WARNING)


class Stopped(Exception):
    """The batch was stopped while this file's job ran; the job is cancelled."""


def _follow(job: Job, stopped: Callable[[float], bool]) -> Dict[str, Any]:
    """Waits for the job to end, cancelling it once the batch stops; its
    report, or VideoStabilizerError, or Stopped."""
    with job:
        while not job.wait(timeout=0):
            if stopped(STOP_LOOK_INTERVAL):
                job.cancel()
                job.wait()
                raise Stopped()
        return job.result()


def _remove(*paths: Optional[str]) -> None:
    for path in paths:
        if path:
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass


def _temporary_plan() -> str:
    """A path for the plan that tells the strength the library chose: a name in
    a new private directory, where the job writes it as a new file (it may
    replace nothing when the batch may not)."""
    return os.path.join(tempfile.mkdtemp(prefix="vstab_plan_"), "plan.csv")


def _applied_strength(plan: str, fallback: Optional[int]) -> Optional[int]:
    with open(plan, "rb") as file:
        found = _PLAN_STRENGTH.match(file.readline())
    return int(found.group(1)) if found else fallback


def stabilize_file(input_path: str, output: str, values: Mapping[str, Any], stopped: Callable[[float], bool]) -> FileResult:
    """Stabilizes one input into ``output`` with the batch's option values.

    ``stopped(seconds)`` waits up to that long for the batch's stop and tells
    whether it came. An output already there is skipped unless the overwrite
    option is on; the hidden partial files a killed worker left for this
    output are removed first.
    """
    result = FileResult(input=input_path, output=output)
    quiet_ffmpeg()
    if stopped(0):
        return result.ended("cancelled", "cancelled")
    remove_abandoned_partials(output)
    if not values["overwrite"] and os.path.lexists(output):
        return result.ended("skipped")
    transforms = settings = plan = None
    try:
        strength = values["strength"]
        if values["mode"] == "smooth":
            analysis = _follow(start_analysis(input_path), stopped)
            transforms, settings = analysis.get("transforms_path"), analysis.get("settings_path")
            if strength is None:
                strength = int(analysis.get("suggested_strength", DEFAULT_STRENGTH))
        plan = _temporary_plan()
        options = library_options(values, strength, transforms, plan)
        result.report = _follow(start_stabilization_with(input_path, output, json_bytes(options)), stopped)
        result.strength = _applied_strength(plan, strength)
        return result.ended("done")
    except Stopped:
        return result.ended("cancelled", "cancelled")
    except VideoStabilizerError as error:
        return result.ended("failed", error.message)
    except (OSError, ValueError) as error:
        return result.ended("failed", str(error))
    finally:
        # The analysis and the plan exist only to serve this stabilization
        # (as in vstab).
        _remove(transforms, settings, plan)
        if plan:
            try:
                os.rmdir(os.path.dirname(plan))
            except OSError:
                pass
