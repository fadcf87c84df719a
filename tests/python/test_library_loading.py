"""Where the package finds the library: the environment variable, beside the
package, the system's loader; and an error naming every place it tried."""
import ctypes.util
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import videostabilizer

PACKAGE = Path(videostabilizer.__file__).parent
LIBRARY = os.environ.get("VIDEOSTABILIZER_LIBRARY", "")


def run_version(package_parent, library_variable):
    """Calls version() in a fresh interpreter importing the package from
    package_parent; returns (exit code, stdout, stderr)."""
    env = {k: v for k, v in os.environ.items() if k not in ("VIDEOSTABILIZER_LIBRARY", "LD_LIBRARY_PATH")}
    env["PYTHONPATH"] = str(package_parent)
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    if library_variable is not None:
        env["VIDEOSTABILIZER_LIBRARY"] = library_variable
    code = (
        "import videostabilizer as vs\n"
        "try:\n"
        "    print(vs.version())\n"
        "except vs.VideoStabilizerError as error:\n"
        "    raise SystemExit(str(error))\n"
    )
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    return done.returncode, done.stdout, done.stderr


@pytest.fixture
def package_copy(tmp_path):
    shutil.copytree(PACKAGE, tmp_path / "videostabilizer")
    return tmp_path


def test_the_variable_is_used_and_never_replaced(package_copy):
    assert run_version(package_copy, LIBRARY)[0] == 0
    # A library beside the package does not stand in for a wrong variable.
    os.symlink(os.path.abspath(LIBRARY), package_copy / "videostabilizer" / "libvideostabilizer.so.1")
    missing = str(package_copy / "nowhere" / "libvideostabilizer.so")
    code, _, err = run_version(package_copy, missing)
    assert code != 0
    assert f"VIDEOSTABILIZER_LIBRARY={missing}" in err


def test_a_library_beside_the_package_is_found(package_copy):
    os.symlink(os.path.abspath(LIBRARY), package_copy / "videostabilizer" / "libvideostabilizer.so.1")
    code, out, _ = run_version(package_copy, None)
    assert (code, out.startswith("1.0.0 ")) == (0, True)


def test_the_error_names_every_place_tried(package_copy):
    if ctypes.util.find_library("videostabilizer"):
        pytest.skip("a libvideostabilizer is installed on this system")
    code, _, err = run_version(package_copy, None)
    assert code != 0
    assert "VIDEOSTABILIZER_LIBRARY" in err
    assert str(package_copy / "videostabilizer" / "libvideostabilizer.so.1") in err
    assert "the system's loader: libvideostabilizer.so.1" in err


def test_a_library_without_the_functions_is_named(package_copy):
    other = ctypes.util.find_library("m")
    code, _, err = run_version(package_copy, other)
    assert code != 0
    assert f"{other} is not libvideostabilizer" in err
