"""The one exception type of the package."""
from __future__ import annotations

from typing import Optional


class VideoStabilizerError(Exception):
    """A call or a job of the library failed.

    ``message`` is the library's error text (for a failed job, the "error" of
    its result report). ``code`` is the negative result of a start call that
    refused the job (-1 bad arguments, -2 too many sessions, -9 no thread),
    ``None`` otherwise. ``state`` is the final state of a job that did not
    succeed (:class:`videostabilizer.State`), ``None`` for other failures.
    """

    def __init__(self, message: str, code: Optional[int] = None, state: Optional[int] = None) -> None:
        super().__init__(message)
        self.message: str = message
        self.code: Optional[int] = code
        self.state: Optional[int] = state
