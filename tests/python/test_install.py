"""The package installs with pip into a fresh virtual environment (no package
index, the build backend from the system) and works there, the example
script included."""
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

SOURCE = Path(__file__).resolve().parents[2]
LIBRARY = os.path.abspath(os.environ.get("VIDEOSTABILIZER_LIBRARY", ""))


@pytest.fixture(scope="module")
def venv_python(tmp_path_factory):
    root = tmp_path_factory.mktemp("install")
    # pip builds in the tree it is given: a copy keeps build files out of the sources.
    package = root / "python"
    shutil.copytree(SOURCE / "python", package, ignore=shutil.ignore_patterns("build", "*.egg-info", "__pycache__"))
    # The system's site packages give the build backend setuptools its
    # bdist_wheel command (Debian's python3-wheel); a bare venv lacks it.
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(root / "venv")], check=True)
    python = root / "venv" / "bin" / "python"
    subprocess.run(
        [str(python), "-m", "pip", "install", "--quiet", "--no-build-isolation", "--no-index", str(package)],
        check=True,
    )
    return python


def venv_env():
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONPATH", "PYTHONHOME")}
    env["VIDEOSTABILIZER_LIBRARY"] = LIBRARY
    return env


def test_the_installed_package_imports_and_calls_the_library(venv_python, tmp_path):
    code = "import videostabilizer as vs; print(vs.__file__); print(vs.version())"
    done = subprocess.run([str(venv_python), "-c", code], env=venv_env(), cwd=tmp_path,
                          capture_output=True, text=True, check=True)
    location, version = done.stdout.splitlines()
    venv = venv_python.parent.parent
    assert Path(location).is_relative_to(venv) and "site-packages" in location
    assert version.startswith("1.0.0 ")


def test_the_installed_package_has_the_batch(venv_python, tmp_path):
    # The venv sees Debian's Dask through its system site packages.
    done = subprocess.run([str(venv_python), "-m", "videostabilizer.batch", "--help"], env=venv_env(), cwd=tmp_path,
                          capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert "--scheduler ADDRESS" in done.stdout


def test_the_example_stabilizes_a_folder(venv_python, make_clip, tmp_path):
    folder = tmp_path / "videos"
    folder.mkdir()
    shutil.copyfile(make_clip("example.mp4", "--frames", "20", "--shake", "4"), folder / "a.mp4")
    shutil.copyfile(make_clip("example.mkv", "--frames", "15", "--shake", "4"), folder / "b.mkv")
    (folder / "notes.txt").write_text("not a video")
    done = subprocess.run([str(venv_python), str(SOURCE / "examples" / "stabilize.py"), str(folder)],
                          env=venv_env(), capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in (folder / "stabilized").iterdir()) == ["a.mp4", "b.mkv"]
    assert "a.mp4: 20 frames" in done.stdout and "b.mkv: 15 frames" in done.stdout
