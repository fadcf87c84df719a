"""The options of a batch: those of ``vstab stabilize INPUT... -o DIR``, with
its names and its defaults, in one table.

The command line, :func:`videostabilizer.batch.run`'s keywords and the
options JSON each file is stabilized with are all made from this table, so
an option of ``vstab`` is added (or its default changed) here and nowhere
else. A test compares the table with ``vstab stabilize --help``: an option
``vstab`` gains fails it until the batch has it too (or it is listed in
:data:`NOT_IN_A_BATCH` with the reason); another compares a file the batch
makes with the one vstab makes, byte for byte.
"""
from __future__ import annotations

import argparse
import math
from dataclasses import dataclass
from typing import Any, Callable, Dict, Mapping, Optional, Tuple

#: The containers vstab writes (and names outputs after), as its help lists them.
WRITABLE_EXTENSIONS = ("mp4", "m4v", "mov", "mkv", "avi", "ts")

PRESETS = ("ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower", "veryslow", "placebo")


@dataclass(frozen=True)
class Option:
    flag: str  # vstab's flag
    keyword: str  # run()'s keyword
    default: Any  # vstab's default (None: none given; for strength, each input's measured shake suggests it)
    help: str
    # A given value (the command line's text or a Python value) checked and
    # in the form the library takes; ValueError says what is wrong, in vstab's words.
    parse: Callable[[Any], Any] = lambda value: value
    metavar: Optional[str] = None
    # The library's members for all the values (strength: the one chosen for the file).
    members: Callable[[Mapping[str, Any]], Dict[str, Any]] = lambda values: {}
    switch: bool = False  # a flag without a value: --X turns a False default on, --no-X a True one off


def _whole(name: str, low: int, high: int) -> Callable[[Any], int]:
    def parse(value: Any) -> int:
        if isinstance(value, str):
            try:
                value = int(value, 10)
            except ValueError:
                pass
        if isinstance(value, bool) or not isinstance(value, int) or not low <= value <= high:
            raise ValueError(f"{name} takes a whole number from {low} to {high}, not '{value}'")
        return value

    return parse


def _one_of(name: str, choices: Tuple[Any, ...], spelling: Callable[[Any], Any] = lambda v: v) -> Callable[[Any], Any]:
    def parse(value: Any) -> Any:
        spelled = spelling(value)
        if spelled not in choices:
            raise ValueError(f"{name} is one of {', '.join(map(str, choices))}, not '{value}'")
        return spelled

    return parse


def _number(text: Any, scale: float = 1) -> Any:
    """A number given as text (times `scale`), or the value itself; None for
    text that is no number."""
    if not isinstance(text, str):
        return text
    try:
        return float(text) * scale
    except ValueError:
        return None


def _within(number: Any, low: float, high: float) -> bool:
    return (
        not isinstance(number, bool) and isinstance(number, (int, float)) and math.isfinite(number)
        and low <= number <= high
    )


def _bit_rate(value: Any) -> int:
    """Bits per second: a number, or text such as 8M or 800k (as vstab)."""
    scale = {"k": 1e3, "K": 1e3, "M": 1e6, "m": 1e6}.get(value[-1:], 1) if isinstance(value, str) else 1
    number = _number(value[:-1] if scale != 1 else value, scale)
    if not _within(number, 1, 1e12):
        raise ValueError(f"--bitrate takes bits per second such as 8M or 800k, not '{value}'")
    return round(number)


def _percent(value: Any) -> float:
    """A percentage of the width from 0 to 40 (as vstab's --max-crop)."""
    number = _number(value)
    if not _within(number, 0, 40):
        raise ValueError(f"--max-crop takes a percentage from 0 to 40, not '{value}'")
    return float(number)


def _bit_depth(value: Any) -> Any:
    return int(value) if value in ("8", "10") else value


def _switch(flag: str, keyword: str, default: bool, help: str, member: Optional[str] = None) -> Option:
    """A flag that changes a switch from its default; `member` is the
    library's name for it, written only when it is not the default."""
    return Option(
        flag,
        keyword,
        default,
        help,
        switch=True,
        members=lambda values: {member: values[keyword]} if member and values[keyword] != default else {},
    )


OPTIONS: Tuple[Option, ...] = (
    Option(
        "--format", "format", "", "the container of every output, whatever its input's "
        "(default: the input's when vstab writes it, else mp4)",
        parse=_one_of("--format", WRITABLE_EXTENSIONS, lambda v: v.lower() if isinstance(v, str) else v),
        metavar="|".join(WRITABLE_EXTENSIONS),
        members=lambda values: {"format": values["format"]} if values["format"] else {},
    ),
    Option(
        "--strength", "strength", None, "smoothing strength (default: the one each input's measured shake "
        "suggests)",
        parse=_whole("--strength", 0, 10), metavar="0-10",
        # None: "auto" in the optical mode; the smooth mode's analysis has
        # suggested one by the time the file is stabilized.
        members=lambda values: {"strength": "auto" if values["strength"] is None else values["strength"]},
    ),
    Option(
        "--mode", "mode", "optical", "camera path mode (default optical: the motion measured without an "
        "analysis; smooth analyses each input first)",
        parse=_one_of("--mode", ("optical", "smooth")), metavar="optical|smooth",
        members=lambda values: {"mode": values["mode"]},
    ),
    Option(
        "--crop", "crop", "auto", "auto zooms so no border shows; max keeps the full frame",
        parse=_one_of("--crop", ("auto", "max")), metavar="auto|max",
        members=lambda values: {"crop": "max"} if values["crop"] == "max" else {},
    ),
    Option(
        "--max-crop", "max_crop", None, "the most the crop may take, 0 to 40 percent of the width",
        parse=_percent, metavar="PERCENT",
        members=lambda values: {"max_crop": values["max_crop"]} if values["max_crop"] is not None else {},
    ),
    Option(
        "--horizon", "horizon", "free", "lock holds the picture's roll at the clip's average tilt",
        parse=_one_of("--horizon", ("lock", "free")), metavar="lock|free",
        members=lambda values: {"horizon": "lock"} if values["horizon"] == "lock" else {},
    ),
    Option(
        "--codec", "codec", "auto", "video codec (default: HEVC for outputs deeper than 8 bits, else H.264)",
        parse=_one_of("--codec", ("h264", "hevc")), metavar="h264|hevc",
        members=lambda values: {"codec": values["codec"]},
    ),
    Option(
        "--bit-depth", "bit_depth", "source", "bits per sample (default source: a 10-bit or HDR input stays "
        "10-bit and HDR)",
        parse=_one_of("--bit-depth", (8, 10, "source"), _bit_depth), metavar="8|10|source",
        members=lambda values: {"bit_depth": values["bit_depth"]},
    ),
    Option(
        "--crf", "crf", None, "constant quality 0-51 (lower is better) instead of a bit rate",
        parse=_whole("--crf", 0, 51), metavar="N",
        members=lambda values: {"crf": values["crf"]} if values["crf"] is not None else {},
    ),
    Option(
        "--bitrate", "bitrate", None, "video bit rate, e.g. 8M or 800k (default: the input's own video bit rate)",
        parse=_bit_rate, metavar="RATE",
        # --crf wins; without either the input's own rate.
        members=lambda values: {} if values["crf"] is not None else {"bitrate": values["bitrate"] or "source"},
    ),
    Option(
        "--preset", "preset", "", "encoder speed preset (default: the library's)",
        parse=_one_of("--preset", PRESETS), metavar="NAME",
        members=lambda values: {"preset": values["preset"]} if values["preset"] else {},
    ),
    _switch("--no-sharpen", "sharpen", True, "do not sharpen the warped frames", "sharpen"),
    _switch("--no-audio", "keep_audio", True, "leave the audio out", "keep_audio"),
    Option(
        "--audio", "audio", "all", "keep the first audio track or every one (default all)",
        parse=_one_of("--audio", ("first", "all")), metavar="first|all",
        members=lambda values: {"audio": values["audio"]},
    ),
    Option(
        "--audio-codec", "audio_codec", "copy", "copy each audio track where the container holds its codec, "
        "else AAC (default copy); aac encodes every track again",
        parse=_one_of("--audio-codec", ("aac", "copy")), metavar="aac|copy",
        members=lambda values: {"audio_codec": values["audio_codec"]},
    ),
    Option(
        "--no-subtitles", "subtitles", True, "leave out the subtitles (default: kept, in the text format the "
        "container holds)",
        switch=True,
        members=lambda values: {"subtitles": values["subtitles"]},
    ),
    _switch("--no-metadata", "metadata", True, "leave out the input's tags and chapters", "metadata"),
    Option(
        "--no-faststart", "faststart", True, "MP4/MOV: the index at the end (default: first)",
        switch=True,
        members=lambda values: {"faststart": values["faststart"]},
    ),
    Option(
        "--overwrite", "overwrite", False, "stabilize inputs whose output is already there again, replacing it "
        "(default: skip them, so a stopped batch resumes)",
        switch=True,
        members=lambda values: {"overwrite": values["overwrite"]},
    ),
)

#: vstab's options that a batch does not take, and why.
NOT_IN_A_BATCH: Mapping[str, str] = {
    "--output-dir": "the batch's -o DIR itself",
    "--transforms": "belongs to one input; a batch analyzes each input (vstab refuses it for a batch too)",
    "--settings": "belongs to one input; a batch analyzes each input (vstab refuses it for a batch too)",
    "--report": "its pictures are drawn by vstab itself, not by the library",
    "--json": "the batch's own --json (one object per file)",
    "--quiet": "the batch's own --quiet",
    "--help": "the batch's own --help",
}

_BY_KEYWORD = {option.keyword: option for option in OPTIONS}


def checked(options: Mapping[str, Any]) -> Dict[str, Any]:
    """Every option by keyword: the given ones checked, the others (and those
    given as None) vstab's defaults. Raises TypeError for an unknown keyword,
    ValueError for a value out of its range."""
    unknown = sorted(set(options) - set(_BY_KEYWORD))
    if unknown:
        raise TypeError(f"unknown option {unknown[0]!r}; the options are {', '.join(_BY_KEYWORD)}")
    values = {option.keyword: option.default for option in OPTIONS}
    for keyword, value in options.items():
        if value is None:
            continue
        option = _BY_KEYWORD[keyword]
        if option.switch:
            if not isinstance(value, bool):
                raise TypeError(f"{keyword} must be True or False, not {value!r}")
        else:
            value = option.parse(value)
        values[keyword] = value
    return values


def library_options(
    values: Mapping[str, Any], strength: Optional[int], transforms: Optional[str], plan: Optional[str] = None
) -> Dict[str, Any]:
    """The options JSON object of one file's stabilization: the strength
    chosen for it (None: the library's choice from the shake it measures),
    the transforms of its analysis, the file its plan goes to, and each
    option's members."""
    chosen = dict(values, strength=strength)
    members: Dict[str, Any] = {}
    for option in OPTIONS:
        members.update(option.members(chosen))
    if transforms is not None:
        members["transforms"] = transforms
    if plan is not None:
        members["plan"] = plan
    return members


def _argument_type(option: Option) -> Callable[[str], Any]:
    def parse(text: str) -> Any:
        try:
            return option.parse(text)
        except ValueError as error:
            raise argparse.ArgumentTypeError(str(error)) from None

    return parse


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """The table's flags on a command line, with their defaults."""
    for option in OPTIONS:
        if option.switch:
            action = "store_false" if option.default else "store_true"
            parser.add_argument(option.flag, dest=option.keyword, action=action, help=option.help)
        else:
            # No default here: argparse would parse a text default as given.
            parser.add_argument(option.flag, dest=option.keyword, type=_argument_type(option), metavar=option.metavar,
                                help=option.help)


def from_arguments(arguments: argparse.Namespace) -> Dict[str, Any]:
    """The option values a parsed command line gives, by keyword (vstab's
    defaults for those it does not give)."""
    return checked({option.keyword: getattr(arguments, option.keyword) for option in OPTIONS})
