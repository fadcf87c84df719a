"""The result of one file of a batch."""
from __future__ import annotations

from dataclasses import asdict, dataclass, field
from typing import Any, Dict, Optional

#: How a file's task ended.
STATUSES = ("done", "skipped", "failed", "cancelled")


@dataclass
class FileResult:
    """One input of a batch and what became of it.

    ``status`` is "done" (``output`` written; ``report`` is the library's
    stabilization report, ``strength`` the strength used), "skipped" (the
    output was there already and overwriting was not asked for), "failed"
    (``error`` says why) or "cancelled" (the batch was stopped first).
    """

    input: str
    output: str
    status: str = ""
    error: str = ""
    strength: Optional[int] = None
    report: Dict[str, Any] = field(default_factory=dict)

    @property
    def ok(self) -> bool:
        """True for a file done or skipped."""
        return self.status in ("done", "skipped")

    def ended(self, status: str, error: str = "") -> "FileResult":
        self.status = status
        self.error = error
        return self

    def as_dict(self) -> Dict[str, Any]:
        """The result as a JSON object: input, output, status, and error,
        strength and report where they apply."""
        whole = asdict(self)
        return {key: value for key, value in whole.items() if value not in ("", None, {})}

    def line(self) -> str:
        """One line for a person, as vstab prints a file's end."""
        if self.status == "done":
            r = self.report
            done = (
                f"{self.input} -> {r.get('output', self.output)}: {r.get('frames', 0):.0f} frames, "
                f"{r.get('duration_s', 0):.3f} s, {r.get('size_mb', 0):.2f} MB, crop {r.get('crop_percent', 0):.1f}%, "
                f"strength {self.strength}, took {r.get('elapsed_ms', 0) / 1000:.1f} s"
            )
            # What the output could not keep, on a line of its own as vstab prints it.
            return done + (f"\n  {r['notes']}" if r.get("notes") else "")
        if self.status == "skipped":
            return f"{self.input} -> {self.output}: skipped, the output is there (--overwrite replaces it)"
        return f"{self.input}: {self.error}"
