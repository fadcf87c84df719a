"""What a batch works on: its input files (folders walked for videos) and the
output each one gets in the output folder, named as ``vstab stabilize -o
DIR`` names them."""
from __future__ import annotations

import ctypes
import ctypes.util
import functools
import os
import re
import socket
from typing import FrozenSet, Iterable, List, Sequence, Tuple

from ._options import WRITABLE_EXTENSIONS

# Extensions that name audio by custom, though a muxer that can hold video
# lists them too (MPEG-4 audio, Windows Media audio, RealAudio, Ogg audio).
_AUDIO_BY_CUSTOM = frozenset({"m4a", "m4b", "isma", "wma", "ra", "ogg"})

# AVOutputFormat.flags: no file of its own (streaming protocols, segmenters),
# no timestamps (image sequences, raw elementary streams).
_AVFMT_NOFILE = 0x0001
_AVFMT_NOTIMESTAMPS = 0x0080


class _OutputFormat(ctypes.Structure):
    # The leading public members of libavformat's AVOutputFormat.
    _fields_ = [
        ("name", ctypes.c_char_p),
        ("long_name", ctypes.c_char_p),
        ("mime_type", ctypes.c_char_p),
        ("extensions", ctypes.c_char_p),
        ("audio_codec", ctypes.c_int),
        ("video_codec", ctypes.c_int),
        ("subtitle_codec", ctypes.c_int),
        ("flags", ctypes.c_int),
    ]


@functools.lru_cache(maxsize=None)
def video_extensions() -> FrozenSet[str]:
    """The file extensions FFmpeg knows as containers of video (lower case,
    without the dot): those of its muxers that hold video and audio in a file
    with timestamps, less audio-only names and "audio/" MIME types."""
    name = ctypes.util.find_library("avformat")
    if name is None:
        raise OSError("libavformat is not installed: a folder cannot be walked for videos")
    avformat = ctypes.CDLL(name)
    iterate = avformat.av_muxer_iterate
    iterate.restype = ctypes.POINTER(_OutputFormat)
    iterate.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
    state = ctypes.c_void_p()
    found = set()
    while True:
        muxer = iterate(ctypes.byref(state))
        if not muxer:
            break
        f = muxer.contents
        if f.video_codec == 0 or f.audio_codec == 0 or f.flags & (_AVFMT_NOFILE | _AVFMT_NOTIMESTAMPS):
            continue
        if (f.mime_type or b"").startswith(b"audio/"):
            continue
        found.update(e.strip().lower() for e in (f.extensions or b"").decode("ascii", "replace").split(","))
    found.discard("")
    return frozenset(found - _AUDIO_BY_CUSTOM)


def _is_video_name(name: str) -> bool:
    stem, dot, extension = name.rpartition(".")
    return bool(dot and stem) and extension.lower() in video_extensions()


def expand_inputs(inputs: Iterable[os.PathLike], out_dir: str) -> List[str]:
    """The input files in order: a file named is taken as it is (whatever its
    name), a folder is walked in name order for the videos in it and below
    it. Hidden files and folders are passed over, and so is the output
    folder (a batch never takes its own outputs as inputs)."""
    skip = os.path.realpath(out_dir)
    files: List[str] = []
    for item in inputs:
        path = os.fspath(item)
        if not os.path.isdir(path):
            files.append(path)
            continue
        for folder, subfolders, names in os.walk(path):
            subfolders[:] = sorted(
                d for d in subfolders if not d.startswith(".") and os.path.realpath(os.path.join(folder, d)) != skip
            )
            if os.path.realpath(folder) == skip:
                continue
            files.extend(os.path.join(folder, n) for n in sorted(names) if not n.startswith(".") and _is_video_name(n))
    return files


def output_path(input_path: str, out_dir: str, format: str = "") -> str:
    """DIR/<input's name without extension>_stabilized.<extension>: ``format``
    when given, else the input's extension when vstab writes that container,
    else "mp4" (a leading dot starts a hidden name, not an extension)."""
    name = os.path.basename(input_path)
    stem, dot, extension = name.rpartition(".")
    if not dot or not stem:
        stem, extension = name, ""
    if format:
        extension = format
    elif extension.lower() not in WRITABLE_EXTENSIONS:
        extension = "mp4"
    return os.path.join(out_dir, f"{stem}_stabilized.{extension}")


def name_collision(inputs: Sequence[str], outputs: Sequence[str]) -> str:
    """A message naming the first two inputs whose outputs have the same path,
    or "" when every output is distinct."""
    first_input_of = {}
    for i, output in enumerate(outputs):
        if output in first_input_of:
            return f"{inputs[first_input_of[output]]} and {inputs[i]} would both write {output}"
        first_input_of[output] = i
    return ""


def _host_tag() -> bytes:
    """This machine's name as the engine writes it into hidden file names: cut
    at 64 bytes, every byte but a letter, a digit, '-' or '.' written '_'."""
    host = os.fsencode(socket.gethostname() or "localhost")
    return bytes(c if chr(c).isalnum() and c < 128 or c in b"-." else ord("_") for c in host[:64])


def partial_files(output: str) -> List[Tuple[str, int, int]]:
    """The hidden files a stabilization into ``output`` writes before its
    output is complete, by processes of this machine, with the process id and
    start time (clock ticks since boot) in each name
    (".<name>.<host>-<pid>-<start>-<n>.part", the name cut at 120 bytes)."""
    folder, name = os.path.split(output)
    prefix = b"." + os.fsencode(name)[:120] + b"." + _host_tag() + b"-"
    pattern = re.compile(re.escape(prefix) + rb"(\d+)-(\d+)-\d+\.part\Z")
    found = []
    try:
        entries = os.listdir(os.fsencode(folder or "."))
    except OSError:
        return []
    for entry in entries:
        match = pattern.match(entry)
        if match:
            found.append((os.path.join(folder, os.fsdecode(entry)), int(match.group(1)), int(match.group(2))))
    return found


def _process_gone(pid: int, start: int) -> bool:
    """True when no process of that id runs, or the one that does started at
    another time (the id was given again); False when it cannot be told."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            fields = stat.read().rsplit(b")", 1)[1].split()
    except FileNotFoundError:
        return True
    except OSError:
        return False
    # Fields 3 (the state) onwards follow the name; the start time is field 22.
    return len(fields) > 19 and int(fields[19]) != start


def remove_abandoned_partials(output: str) -> List[str]:
    """Removes the hidden partial files of ``output`` whose writer is gone (a
    worker killed while it wrote); returns their paths. A file whose process
    id still runs on this machine with the start time the name records, or
    that another machine wrote, is left alone: it may be a job that still
    runs."""
    removed = []
    for path, pid, start in partial_files(output):
        if _process_gone(pid, start):
            try:
                os.unlink(path)
                removed.append(path)
            except FileNotFoundError:
                pass
    return removed
