"""Finding and loading libvideostabilizer, and the ctypes declarations of its
twelve functions."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import threading
from pathlib import Path
from typing import List, Optional, Tuple

from ._errors import VideoStabilizerError

#: Environment variable holding the path of the library to load.
LIBRARY_VARIABLE = "VIDEOSTABILIZER_LIBRARY"

_SONAME = "libvideostabilizer.so.1"
_FILE_NAMES = (_SONAME, "libvideostabilizer.so")

_c_char_pp = ctypes.POINTER(ctypes.c_char_p)

# name: (result type, argument types). c_char_p results come back as bytes
# objects, copied by ctypes the moment the call returns, so no library buffer
# is read after a later call could have rewritten it.
_SIGNATURES = {
    "videostabilizer_version": (ctypes.c_char_p, []),
    "videostabilizer_last_error": (ctypes.c_char_p, []),
    "videostabilizer_probe": (ctypes.c_int, [ctypes.c_char_p, _c_char_pp]),
    "videostabilizer_analyze_start": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p]),
    "videostabilizer_stabilize_start": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p]),
    "videostabilizer_status": (ctypes.c_int, [ctypes.c_int]),
    "videostabilizer_progress": (ctypes.c_char_p, [ctypes.c_int]),
    "videostabilizer_result": (ctypes.c_char_p, [ctypes.c_int]),
    "videostabilizer_cancel": (None, [ctypes.c_int]),
    "videostabilizer_free": (None, [ctypes.c_int]),
    "videostabilizer_analyze": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, _c_char_pp]),
    "videostabilizer_stabilize": (ctypes.c_int, [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, _c_char_pp]),
}

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None


def _candidates() -> List[Tuple[str, str]]:
    """Where to look, in order, as (how it was found, what to dlopen).

    A path in the environment variable is the only candidate: a library the
    user chose by name is never silently replaced by another one.
    """
    chosen = os.environ.get(LIBRARY_VARIABLE)
    if chosen:
        return [(f"{LIBRARY_VARIABLE}={chosen}", chosen)]
    package = Path(__file__).resolve().parent
    found = [(f"next to the package: {folder / name}", str(folder / name))
             for folder in (package, package.parent) for name in _FILE_NAMES]
    system = ctypes.util.find_library("videostabilizer")
    if system:
        found.append((f"ctypes.util.find_library: {system}", system))
    found.append((f"the system's loader: {_SONAME}", _SONAME))
    return found


def _declare(lib: ctypes.CDLL, origin: str) -> None:
    for name, (restype, argtypes) in _SIGNATURES.items():
        try:
            function = getattr(lib, name)
        except AttributeError:
            raise VideoStabilizerError(f"{origin} is not libvideostabilizer: it has no {name}") from None
        function.restype = restype
        function.argtypes = argtypes


def library() -> ctypes.CDLL:
    """The loaded library, loaded and declared on first use.

    Raises VideoStabilizerError naming every place tried when none loads.
    """
    global _library
    with _lock:
        if _library is not None:
            return _library
        tried = []
        for origin, target in _candidates():
            try:
                lib = ctypes.CDLL(target)
            except OSError as error:
                tried.append(f"  {origin} ({error})")
                continue
            _declare(lib, origin)
            _library = lib
            return lib
        raise VideoStabilizerError(
            "libvideostabilizer not found; set " + LIBRARY_VARIABLE + " to its path. Tried:\n" + "\n".join(tried)
        )
