"""A job of the library: an analysis or a stabilization in one session."""
from __future__ import annotations

import _thread
import enum
import threading
import time
import weakref
from typing import Any, Callable, Dict, Optional

from ._errors import VideoStabilizerError
from ._library import library
from ._texts import parse_report

#: How often a job is polled while it is waited for, in seconds.
POLL_INTERVAL = 0.05

#: A callable that receives the progress report of a running job.
ProgressCallback = Callable[[Dict[str, Any]], None]


class State(enum.IntEnum):
    """State of a job, as the library numbers it."""

    RUNNING = 2
    DONE = 3
    CANCELLED = 4
    FAILED = 5


def _release(session_id: int) -> None:
    # Run once per session: by close(), or when a job object that was never
    # closed is collected or the interpreter exits. Such a job is cancelled,
    # so its worker stops and the library removes its unfinished files.
    lib = library()
    lib.videostabilizer_cancel(session_id)
    lib.videostabilizer_free(session_id)


_STATES = frozenset(int(state) for state in State)


class _Closing:
    """One closing of a job, run on a thread of its own: Python raises a
    KeyboardInterrupt only in the main thread, so nothing cuts it short."""

    def __init__(self, job: "Job") -> None:
        self.finished = False
        self._job = job

    def start(self) -> None:
        # One call that does not wait for the thread (Thread.start waits on
        # an Event, whose lock an interrupt could leave taken).
        _thread.start_new_thread(self._run, ())

    def _run(self) -> None:
        try:
            self._job._close_on_this_thread()
        finally:
            self.finished = True


class Job:
    """A running or ended analysis or stabilization.

    Made by :func:`start_analysis` and :func:`start_stabilization`. Use it as
    a context manager: leaving the block normally waits for the job to end,
    leaving it by an exception (Ctrl-C included) cancels a job that still
    runs; either way the session is freed, and the final state and result
    stay readable on the object.

    A job that is never closed is cancelled and freed when the object is
    collected or the interpreter exits.
    """

    def __init__(self, session_id: int, kind: str) -> None:
        self._id = session_id
        self._kind = kind
        # Guards the session id against use after it was freed (the library
        # may already have given the id to another job).
        self._lock = threading.Lock()
        self._closed = False
        self._final_state = State.RUNNING
        self._final_progress = b""
        self._final_result = b""
        self._release = weakref.finalize(self, _release, session_id)

    def __repr__(self) -> str:
        return f"<videostabilizer.Job {self._kind} session {self._id} {self.state.name.lower()}>"

    @property
    def session_id(self) -> int:
        """The library's session id (0 to 15) while the job is open."""
        return self._id

    @property
    def kind(self) -> str:
        """"analyze" or "stabilize"."""
        return self._kind

    @property
    def state(self) -> State:
        """The job's state now (the final one once it is closed)."""
        with self._lock:
            return self._state_locked()

    def progress(self) -> Dict[str, Any]:
        """The progress report: ``{"state", "percent", "pass", "frames_done",
        "frames_total"}``."""
        with self._lock:
            return parse_report(self._progress_locked())

    def cancel(self) -> None:
        """Asks a running job to stop; it ends soon after as cancelled.
        Does nothing once the job has ended."""
        with self._lock:
            if not self._closed:
                library().videostabilizer_cancel(self._id)

    def wait(self, timeout: Optional[float] = None, progress: Optional[ProgressCallback] = None) -> bool:
        """Waits until the job has ended, at most ``timeout`` seconds (None:
        no limit). Returns True when it has ended.

        ``progress``, when given, is called with the progress report each
        time it changes while waiting, last with the report of the ended job.
        """
        deadline = None if timeout is None else time.monotonic() + timeout
        delivered = None
        while True:
            with self._lock:
                state = self._state_locked()
                report = self._progress_locked() if progress is not None else None
            if progress is not None and report != delivered:
                delivered = report
                progress(parse_report(report))
            if state != State.RUNNING:
                return True
            pause = POLL_INTERVAL
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    return False
                pause = min(pause, left)
            time.sleep(pause)

    def result(self, timeout: Optional[float] = None) -> Dict[str, Any]:
        """Waits for the job to end and returns its report (analysis or
        stabilization report).

        Raises VideoStabilizerError with the job's own error text when it
        failed or was cancelled, TimeoutError when it still runs after
        ``timeout`` seconds.
        """
        if not self.wait(timeout):
            raise TimeoutError(f"{self._kind} job still running after {timeout} s")
        with self._lock:
            state = self._state_locked()
            report = parse_report(self._result_locked())
        if state == State.DONE:
            return report
        message = str(report.get("error", ""))
        if not message:
            message = "cancelled" if state == State.CANCELLED else "failed"
        raise VideoStabilizerError(message, state=state)

    def close(self) -> None:
        """Cancels the job if it still runs, waits for it to end and frees its
        session. Safe to call more than once, from any thread.

        A KeyboardInterrupt (a second Ctrl-C) that arrives meanwhile does
        not cut the closing short: it is raised once the job's final state
        is recorded and its session freed.
        """
        if self._closed:
            return
        # The caller only waits for the closing thread, holding no lock, so
        # an interrupt anywhere in this loop leaves nothing half done.
        closing = _Closing(self)
        pending: Optional[BaseException] = None
        started = False
        while not closing.finished:
            try:
                if not started:
                    try:
                        closing.start()
                    except RuntimeError:  # no thread to be had: close here
                        self._close_on_this_thread()
                        break
                    # An interrupt just before this line starts a second
                    # closing, which finds the job closed and does nothing.
                    started = True
                time.sleep(POLL_INTERVAL / 5)
            except BaseException as interruption:  # re-raised once the job is closed
                if pending is None:
                    pending = interruption
        if pending is not None:
            raise pending

    def _close_on_this_thread(self) -> None:
        with self._lock:
            if self._closed or not self._release.alive:
                # Closed, or freed by a closing that was cut short after the
                # free: the id may already be another job's.
                self._closed = True
                return
            lib = library()
            try:
                lib.videostabilizer_cancel(self._id)  # nothing for an ended job
                while lib.videostabilizer_status(self._id) == State.RUNNING:
                    time.sleep(POLL_INTERVAL / 5)
                state = lib.videostabilizer_status(self._id)
                self._final_state = State(state) if state in _STATES else State.FAILED
                self._final_progress = lib.videostabilizer_progress(self._id)
                self._final_result = lib.videostabilizer_result(self._id)
            finally:
                # The finalizer frees the session exactly once, also when
                # the reading above failed; the free waits for a cancelled
                # worker itself.
                self._release()
                self._closed = True

    def __enter__(self) -> "Job":
        return self

    def __exit__(self, exc_type: Any, exc: Any, traceback: Any) -> None:
        try:
            if exc_type is None:
                self.wait()
        finally:
            self.close()

    # The *_locked helpers are called with self._lock held.

    def _state_locked(self) -> State:
        if self._closed:
            return self._final_state
        value = library().videostabilizer_status(self._id)
        if value == -1:
            raise VideoStabilizerError(f"session {self._id} is gone")
        return State(value)

    def _progress_locked(self) -> bytes:
        if self._closed:
            return self._final_progress
        return library().videostabilizer_progress(self._id)

    def _result_locked(self) -> bytes:
        if self._closed:
            return self._final_result
        return library().videostabilizer_result(self._id)
