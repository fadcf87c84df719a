"""Shared fixtures: the clip generator of the build and small generated clips.

The tests run against the library named by VIDEOSTABILIZER_LIBRARY and make
their clips with the vs_clipgen named by VS_CLIPGEN; the batch's tests read
vstab's options from the vstab named by VSTAB (CTest sets all three).
"""
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

import pytest

# The files a successful analysis leaves in the temporary directory go into
# one of this run's own, removed at exit. Set before the library is loaded:
# its worker threads read the variable.
_library_tmp = tempfile.TemporaryDirectory(prefix="videostabilizer-tests-")
os.environ["TMPDIR"] = _library_tmp.name


@pytest.fixture(scope="session")
def clipgen():
    tool = os.environ.get("VS_CLIPGEN")
    if not tool:
        pytest.fail("VS_CLIPGEN is not set: run these tests through ctest, or set it to build/<dir>/vs_clipgen")
    return tool


@pytest.fixture(scope="session")
def make_clip(clipgen, tmp_path_factory):
    """make_clip(name, *options) -> path of a clip made once per session."""
    folder = tmp_path_factory.mktemp("clips")
    made = {}

    def make(name, *options):
        if name not in made:
            path = folder / name
            subprocess.run([clipgen, "--out", str(path), *options], check=True)
            made[name] = path
        return made[name]

    return make


@pytest.fixture(scope="session")
def shaky_clip(make_clip):
    """One second of shaky 320x240 video with an AAC tone."""
    return make_clip("shaky.mp4", "--frames", "30", "--shake", "5", "--audio", "aac")


@pytest.fixture(scope="session")
def long_clip(make_clip):
    """A clip whose stabilization runs long enough to be watched and cancelled."""
    return make_clip("long.mp4", "--frames", "150", "--shake", "5")


@pytest.fixture
def copy_to(tmp_path):
    """copy_to(source, name) -> a copy of source at tmp_path/name (name may
    be bytes, for names that are not UTF-8)."""

    def copy(source, name):
        target = os.path.join(os.fsencode(tmp_path), os.fsencode(name))
        shutil.copyfile(os.fsencode(source), target)
        return target if isinstance(name, bytes) else Path(os.fsdecode(target))

    return copy
