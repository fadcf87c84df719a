"""The calls of the package: version, probe, and the analysis and
stabilization jobs, started or run to the end."""
from __future__ import annotations

import ctypes
import threading
from typing import Any, Dict, Optional

from ._errors import VideoStabilizerError
from ._jobs import Job, ProgressCallback
from ._library import library
from ._options import stabilize_options
from ._texts import PathArg, library_text, parse_report, path_bytes

# The probe report and the process-wide error text live in buffers that the
# next probe or failing call overwrites, whichever thread makes it; calls
# from Python threads take turns so each copies its own text.
_turns = threading.Lock()


def _library_error(code: Optional[int] = None) -> VideoStabilizerError:
    """The process-wide error text, read right after the call that failed."""
    return VideoStabilizerError(library_text(library().videostabilizer_last_error()), code=code)


def version() -> str:
    """The engine's version text, e.g. "1.0.0 (libavformat 63.4.100, swscale 10)"."""
    return library_text(library().videostabilizer_version())


def probe(path: PathArg) -> Dict[str, Any]:
    """Facts of a video file: duration_s, width, height, fps, has_audio,
    codec, size_bytes, bitrate (and "ok", the text "true").

    Raises VideoStabilizerError with the library's text when the file cannot
    be read as a video.
    """
    raw_path = path_bytes(path, "path")
    lib = library()
    report = ctypes.c_char_p()
    with _turns:
        if not lib.videostabilizer_probe(raw_path, ctypes.byref(report)):
            raise _library_error()
        return parse_report(report.value or b"")


def start_analysis(path: PathArg, settings: Optional[PathArg] = None) -> Job:
    """Starts an analysis of ``path`` and returns its :class:`Job` at once.

    ``settings`` is where the settings file is written (None: a temporary
    file, named in the report). A later stabilization of the same path in
    this process finds the analysis without being told.

    Raises VideoStabilizerError (with ``code``) when the library refuses to
    start the job.
    """
    raw_path = path_bytes(path, "path")
    raw_settings = None if settings is None else path_bytes(settings, "settings path")
    lib = library()
    with _turns:
        session_id = lib.videostabilizer_analyze_start(raw_path, raw_settings)
        if session_id < 0:
            raise _library_error(session_id)
    return Job(session_id, "analyze")


def start_stabilization(
    input: PathArg,
    output: PathArg,
    strength: Optional[float] = None,
    crop: Optional[str] = "auto",
    sharpen: Optional[bool] = True,
    keep_audio: Optional[bool] = True,
    transforms: Optional[PathArg] = None,
    settings: Optional[PathArg] = None,
    mode: Optional[str] = "smooth",
    max_crop: Optional[float] = None,
    horizon: Optional[str] = None,
    overwrite: Optional[bool] = None,
    plan: Optional[PathArg] = None,
) -> Job:
    """Starts a stabilization of ``input`` into ``output`` and returns its
    :class:`Job` at once.

    The container follows the output's extension (.mp4, .m4v, .mov, .mkv,
    .avi, .ts). Options (None leaves one to the library's default):
    ``strength`` 0 to 10 (default 5), or "auto": the strength an analysis
    would suggest for the shake the job measures; ``crop`` "auto" or "max"
    (keep the full frame); ``sharpen``; ``keep_audio`` (re-encode the first audio stream as
    AAC); ``transforms``, the transforms file to use, or ``settings``, a
    settings file naming it (otherwise the analysis of ``input`` made earlier
    in this process); ``mode`` "smooth" or "optical"; ``max_crop``, the most
    the crop may take in percent of the width (0 to 40); ``horizon`` "lock"
    (the output's roll held at the clip's average: it keeps an average tilt,
    it does not level a tilted horizon) or "free"; ``overwrite`` (default
    True: the finished output replaces a file at ``output``; False: nothing
    is replaced, an output that is there is refused, and a file that appears
    there while the job runs fails it); ``plan``, a file the job writes its
    applied plan to as CSV (per frame the camera path, the path followed,
    the correction and the zoom; replaced only when the job succeeds).
    The "optical" mode needs no analysis: without transforms it measures
    the motion itself.

    Raises ValueError or TypeError for an option out of its range, and
    VideoStabilizerError (with ``code``) when the library refuses the job.
    """
    options = stabilize_options(
        strength, crop, sharpen, keep_audio, transforms, settings, mode, max_crop, horizon, overwrite, plan
    )
    return start_stabilization_with(input, output, options)


def start_stabilization_with(input: PathArg, output: PathArg, options: bytes) -> Job:
    """Starts a stabilization with an options JSON made by the caller (the
    batch builds vstab's); the library takes a member it does not know as
    absent."""
    raw_input = path_bytes(input, "input path")
    raw_output = path_bytes(output, "output path")
    lib = library()
    with _turns:
        session_id = lib.videostabilizer_stabilize_start(raw_input, raw_output, options)
        if session_id < 0:
            raise _library_error(session_id)
    return Job(session_id, "stabilize")


def analyze(
    path: PathArg, settings: Optional[PathArg] = None, progress: Optional[ProgressCallback] = None
) -> Dict[str, Any]:
    """Runs an analysis to the end and returns its report: shakiness,
    suggested_mode, suggested_strength, frames, max_shift_px, elapsed_ms,
    transforms_path, settings_path.

    ``progress`` is called with each new progress report. An exception in
    the caller's thread (Ctrl-C, or one raised by ``progress``) cancels the
    job. Raises VideoStabilizerError with the job's error text on failure.
    """
    with start_analysis(path, settings) as job:
        job.wait(progress=progress)
        return job.result()


def stabilize(
    input: PathArg,
    output: PathArg,
    strength: Optional[float] = None,
    crop: Optional[str] = "auto",
    sharpen: Optional[bool] = True,
    keep_audio: Optional[bool] = True,
    transforms: Optional[PathArg] = None,
    settings: Optional[PathArg] = None,
    mode: Optional[str] = "smooth",
    progress: Optional[ProgressCallback] = None,
    max_crop: Optional[float] = None,
    horizon: Optional[str] = None,
    overwrite: Optional[bool] = None,
    plan: Optional[PathArg] = None,
) -> Dict[str, Any]:
    """Runs a stabilization to the end (options as in
    :func:`start_stabilization`) and returns its report: output, duration_s,
    size_mb, crop_percent, frames, elapsed_ms, and notes when the output
    left out a stream it was asked to keep.

    ``progress`` is called with each new progress report. An exception in
    the caller's thread (Ctrl-C, or one raised by ``progress``) cancels the
    job, and whatever stood at ``output`` stays as it was. Raises
    VideoStabilizerError with the job's error text on failure.
    """
    job = start_stabilization(
        input, output, strength, crop, sharpen, keep_audio, transforms, settings, mode, max_crop, horizon, overwrite,
        plan,
    )
    with job:
        job.wait(progress=progress)
        return job.result()
