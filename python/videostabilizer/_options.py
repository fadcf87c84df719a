"""The options JSON of a stabilization, built from keyword arguments.

The library takes any value it does not know as its default (an unknown
mode is "smooth", a strength of 40 is 10), so the arguments are checked here,
where a mistake can still be reported.
"""
from __future__ import annotations

import math
from typing import Any, Dict, Optional

from ._texts import PathArg, json_bytes, path_text

MODES = ("smooth", "optical")
CROPS = ("auto", "max")
HORIZONS = ("free", "lock")


def _choice(name: str, value: str, allowed: tuple) -> str:
    if value not in allowed:
        raise ValueError(f"{name} must be one of {', '.join(map(repr, allowed))}, not {value!r}")
    return value


def _switch(name: str, value: Any) -> bool:
    if not isinstance(value, bool):
        raise TypeError(f"{name} must be True or False, not {value!r}")
    return value


def _strength(value: Any) -> Any:
    if value == "auto":
        return value
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"strength must be a number or 'auto', not {value!r}")
    if not (math.isfinite(value) and 0 <= value <= 10):
        raise ValueError(f"strength must be between 0 and 10, not {value!r}")
    return value


def _max_crop(value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise TypeError(f"max_crop must be a number, not {value!r}")
    if not (math.isfinite(value) and 0 <= value <= 40):
        raise ValueError(f"max_crop must be between 0 and 40, not {value!r}")
    return value


def stabilize_options(
    strength: Optional[float],
    crop: Optional[str],
    sharpen: Optional[bool],
    keep_audio: Optional[bool],
    transforms: Optional[PathArg],
    settings: Optional[PathArg],
    mode: Optional[str],
    max_crop: Optional[float] = None,
    horizon: Optional[str] = None,
    overwrite: Optional[bool] = None,
    plan: Optional[PathArg] = None,
) -> bytes:
    """The options JSON; an argument that is None is left out, so the library
    uses its default."""
    options: Dict[str, Any] = {}
    if mode is not None:
        options["mode"] = _choice("mode", mode, MODES)
    if strength is not None:
        options["strength"] = _strength(strength)
    if crop is not None:
        options["crop"] = _choice("crop", crop, CROPS)
    if max_crop is not None:
        options["max_crop"] = _max_crop(max_crop)
    if horizon is not None:
        options["horizon"] = _choice("horizon", horizon, HORIZONS)
    if sharpen is not None:
        options["sharpen"] = _switch("sharpen", sharpen)
    if keep_audio is not None:
        options["keep_audio"] = _switch("keep_audio", keep_audio)
    if transforms is not None:
        options["transforms"] = path_text(transforms, "transforms path")
    if settings is not None:
        options["settings"] = path_text(settings, "settings path")
    if overwrite is not None:
        options["overwrite"] = _switch("overwrite", overwrite)
    if plan is not None:
        options["plan"] = path_text(plan, "plan path")
    return json_bytes(options)
