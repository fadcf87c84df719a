"""Turning Python paths into the library's byte strings and its JSON texts
back into Python objects."""
from __future__ import annotations

import json
import os
from typing import Any, Dict, Union

from ._errors import VideoStabilizerError

#: What the package accepts as a path: text, bytes or a path object.
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def path_bytes(path: PathArg, what: str) -> bytes:
    """The bytes of a path as the operating system spells it.

    A NUL byte is refused: the library reads C strings and would open the
    file named by the bytes before it.
    """
    raw = os.fsencode(path)
    if b"\0" in raw:
        raise ValueError(f"{what} contains a NUL byte: {path!r}")
    return raw


def path_text(path: PathArg, what: str) -> str:
    """A path as text for the options JSON, bytes that are not UTF-8 kept as
    surrogate escapes (see :func:`json_bytes`)."""
    path_bytes(path, what)
    return os.fsdecode(path)


def json_bytes(value: Any) -> bytes:
    """A JSON text of ``value`` as the library reads it: plain ASCII, every
    other character as a \\u escape. A path byte that is not UTF-8 is a
    surrogate escape in the text (:func:`path_text`), which json.dumps writes
    as \\udc80 to \\udcff: the library reads those back as the bytes."""
    return json.dumps(value).encode("ascii")


def library_text(raw: bytes) -> str:
    """Text from the library. Paths are passed through byte for byte, so bytes
    that are not UTF-8 become surrogate escapes, and ``os.fsencode`` gives the
    path's bytes back."""
    return raw.decode("utf-8", "surrogateescape")


def parse_report(raw: bytes) -> Dict[str, Any]:
    """A report of the library as a dict, parsed as strict JSON (the library
    escapes every control character of the texts it reports)."""
    text = library_text(raw)
    try:
        report = json.loads(text)
    except ValueError:
        raise VideoStabilizerError(f"unreadable report from the library: {text!r}") from None
    if not isinstance(report, dict):
        raise VideoStabilizerError(f"unreadable report from the library: {text!r}")
    return report
