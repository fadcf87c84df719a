"""The progress of a batch on the terminal: one bar over the files (tqdm
when it is installed, a plain count otherwise) and a line per file."""
from __future__ import annotations

import sys
from typing import Any, Optional, TextIO


class Progress:
    def __init__(self, total: int, quiet: bool = False) -> None:
        self._total = total
        self._done = 0
        self._quiet = quiet
        self._bar: Optional[Any] = None
        if not quiet:
            try:
                from tqdm import tqdm
            except ImportError:
                tqdm = None
            if tqdm is not None:
                self._bar = tqdm(total=total, unit="file", file=sys.stderr, dynamic_ncols=True)

    def __enter__(self) -> "Progress":
        return self

    def __exit__(self, *exc: Any) -> None:
        if self._bar is not None:
            self._bar.close()

    def write(self, line: str, stream: TextIO) -> None:
        """A line for one file, above the bar."""
        if self._bar is not None:
            self._bar.write(line, file=stream)
        else:
            print(line, file=stream, flush=True)

    def advance(self) -> None:
        """One more file has ended."""
        self._done += 1
        if self._bar is not None:
            self._bar.update(1)
        elif not self._quiet:
            print(f"[{self._done}/{self._total}] files ended", file=sys.stderr, flush=True)
