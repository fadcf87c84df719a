"""The options of a batch: those of ``vstab stabilize INPUT... -o DIR``, with
its names and its defaults, in one table.

The command line, :func:`videostabilizer.batch.run`'s keywords and the
options JSON each file is stabilized with are all made from this table, so
an option of ``vstab`` is added (or its default changed) here and nowhere
else. A test compares the table with ``vstab stabilize --help``: an option
``vstab`` gains fails it until the batch has it too (or it is listed in
:data:`NOT_IN_A_BATCH` with the reason).
"""
from __future__ import annotations

import argparse
from dataclasses import dataclass
from typing import Any, Callable, Dict, Mapping, Optional, Tuple


@dataclass(frozen=True)
class Option:
    flag: str  # vstab's flag
    keyword: str  # run()'s keyword
    default: Any  # vstab's default; None: chosen for each input (strength)
    help: str
    choices: Tuple[Any, ...] = ()
    spelling: Callable[[Any], Any] = lambda value: value  # the value as the choices spell it
    switch_off: bool = False  # a --no-X flag that turns the keyword's True off
    # The library members for a value; {} leaves the library's default.
    members: Callable[[Any], Dict[str, Any]] = lambda value: {}


def _strength(value: Any) -> int:
    if isinstance(value, bool) or not isinstance(value, int) or not 0 <= value <= 10:
        raise ValueError(f"strength takes a whole number from 0 to 10, not {value!r}")
    return value


def _parse_strength(text: str) -> int:
    try:
        return _strength(int(text, 10))
    except ValueError:
        raise argparse.ArgumentTypeError(f"--strength takes a whole number from 0 to 10, not '{text}'") from None


#: The containers vstab writes (and names outputs after), as its help lists them.
WRITABLE_EXTENSIONS = ("mp4", "m4v", "mov", "mkv", "avi", "ts")


def _switch_off(flag: str, keyword: str, help: str) -> Option:
    """A library switch that is on by default (member named as the keyword)
    and a --no-X flag that turns it off."""
    return Option(flag, keyword, True, help, switch_off=True, members=lambda on: {} if on else {keyword: False})


OPTIONS: Tuple[Option, ...] = (
    Option(
        "--strength",
        "strength",
        None,
        "smoothing strength 0-10 (default: each input's analysis suggests it)",
        members=lambda value: {"strength": value},
    ),
    Option(
        "--mode",
        "mode",
        "",
        "camera path mode (default: the library's)",
        choices=("smooth", "optical"),
        members=lambda value: {"mode": value} if value else {},
    ),
    Option(
        "--format",
        "format",
        "",
        "the container of every output, whatever its input's (default: the input's when "
        "the library writes it, else mp4)",
        choices=WRITABLE_EXTENSIONS,
        spelling=lambda value: value.lower() if isinstance(value, str) else value,
        members=lambda value: {"format": value} if value else {},
    ),
    Option(
        "--crop",
        "crop",
        "auto",
        "auto zooms so no border shows; max keeps the full frame",
        choices=("auto", "max"),
        members=lambda value: {"crop": "max"} if value == "max" else {},
    ),
    _switch_off("--no-sharpen", "sharpen", "do not sharpen the warped frames"),
    _switch_off("--no-audio", "keep_audio", "leave the audio out"),
    Option(
        "--overwrite",
        "overwrite",
        False,
        "stabilize inputs whose output is already there again, replacing it "
        "(default: skip them, so a stopped batch resumes)",
        members=lambda value: {"overwrite": bool(value)},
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


def defaults() -> Dict[str, Any]:
    """vstab's default for every option, by keyword."""
    return {option.keyword: option.default for option in OPTIONS}


def checked(options: Mapping[str, Any]) -> Dict[str, Any]:
    """Every option by keyword: the given ones checked, the others (and those
    given as None) vstab's defaults. Raises TypeError for an unknown keyword, ValueError for a value
    out of its range."""
    unknown = sorted(set(options) - set(_BY_KEYWORD))
    if unknown:
        raise TypeError(f"unknown option {unknown[0]!r}; the options are {', '.join(_BY_KEYWORD)}")
    values = defaults()
    for keyword, value in options.items():
        option = _BY_KEYWORD[keyword]
        if value is None:  # as not given
            continue
        value = option.spelling(value)
        if keyword == "strength":
            value = _strength(value)
        elif option.choices and value not in option.choices:
            raise ValueError(f"{keyword} must be one of {', '.join(map(repr, option.choices))}, not {value!r}")
        elif isinstance(option.default, bool) and not isinstance(value, bool):
            raise TypeError(f"{keyword} must be True or False, not {value!r}")
        values[keyword] = value
    return values


def library_options(values: Mapping[str, Any], strength: int, transforms: Optional[str]) -> Dict[str, Any]:
    """The options JSON object of one file's stabilization: the strength
    chosen for it, the transforms of its analysis, and each option's
    members."""
    members: Dict[str, Any] = {}
    for option in OPTIONS:
        value = strength if option.keyword == "strength" else values[option.keyword]
        members.update(option.members(value))
    if transforms is not None:
        members["transforms"] = transforms
    return members


def add_arguments(parser: argparse.ArgumentParser) -> None:
    """The table's flags on a command line, with their defaults."""
    for option in OPTIONS:
        if option.switch_off:
            parser.add_argument(option.flag, dest=option.keyword, action="store_false", help=option.help)
        elif isinstance(option.default, bool):
            parser.add_argument(option.flag, dest=option.keyword, action="store_true", help=option.help)
        elif option.keyword == "strength":
            parser.add_argument(option.flag, dest=option.keyword, type=_parse_strength, metavar="0-10",
                                help=option.help)
        else:
            parser.add_argument(option.flag, dest=option.keyword, choices=option.choices, type=option.spelling,
                                help=option.help)
        parser.set_defaults(**{option.keyword: option.default})


def from_arguments(arguments: argparse.Namespace) -> Dict[str, Any]:
    """The options a parsed command line gives, by keyword."""
    return {option.keyword: getattr(arguments, option.keyword) for option in OPTIONS}
