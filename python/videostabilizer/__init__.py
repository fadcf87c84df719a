"""Python interface to libvideostabilizer, the video stabilization engine.

Probe a video, measure its camera motion and render a stabilized copy::

    import videostabilizer as vs

    facts = vs.probe("clip.mp4")
    analysis = vs.analyze("clip.mp4")
    report = vs.stabilize("clip.mp4", "steady.mp4", strength=6,
                          transforms=analysis["transforms_path"])

Jobs can also run in the background (:func:`start_analysis`,
:func:`start_stabilization`) and be polled through their :class:`Job`.
Every failure of the library raises :class:`VideoStabilizerError`.

The library is loaded on first use from the path in the environment variable
``VIDEOSTABILIZER_LIBRARY``, else from beside the package, else through the
system's loader.
"""
from ._calls import analyze, probe, stabilize, start_analysis, start_stabilization, version
from ._errors import VideoStabilizerError
from ._jobs import Job, ProgressCallback, State
from ._library import LIBRARY_VARIABLE
from ._texts import PathArg

__all__ = [
    "LIBRARY_VARIABLE",
    "Job",
    "PathArg",
    "ProgressCallback",
    "State",
    "VideoStabilizerError",
    "analyze",
    "probe",
    "stabilize",
    "start_analysis",
    "start_stabilization",
    "version",
]
