"""Probe, analysis and stabilization of a generated clip: the reports come
back as dicts with the clip's facts, and each option reaches the library."""
from pathlib import Path

import pytest

import videostabilizer as vs


def test_version_names_the_engine():
    assert vs.version().startswith("1.0.0 (libavformat ")


def test_probe_reports_the_clip(shaky_clip):
    facts = vs.probe(shaky_clip)
    assert (facts["width"], facts["height"], facts["fps"]) == (320, 240, 30.0)
    assert facts["duration_s"] == pytest.approx(1.0)
    assert facts["has_audio"] is True
    assert facts["codec"] == "h264"
    assert facts["size_bytes"] == Path(shaky_clip).stat().st_size


def test_analysis_reports_its_frames_and_files(shaky_clip, tmp_path):
    settings = tmp_path / "settings.json"
    report = vs.analyze(shaky_clip, settings=settings)
    assert report["frames"] == 30
    assert 0 < report["shakiness"] <= 1
    assert report["settings_path"] == str(settings)
    assert settings.is_file()
    assert Path(report["transforms_path"]).is_file()


@pytest.fixture(scope="module")
def transforms(shaky_clip):
    return vs.analyze(shaky_clip)["transforms_path"]


@pytest.fixture(scope="module")
def default_run(shaky_clip, transforms, tmp_path_factory):
    output = tmp_path_factory.mktemp("default") / "steady.mp4"
    report = vs.stabilize(shaky_clip, output, transforms=transforms)
    return report, vs.probe(output)


def test_stabilization_writes_the_reported_output(default_run):
    report, facts = default_run
    assert report["frames"] == 30
    assert report["duration_s"] == pytest.approx(1.0)
    assert report["crop_percent"] > 0  # the shake is cropped away
    assert (facts["width"], facts["height"], facts["codec"], facts["has_audio"]) == (320, 240, "h264", True)
    assert report["size_mb"] == pytest.approx(facts["size_bytes"] / 2**20, abs=0.005)


# Each option, compared with the run on the defaults: (options, output name,
# what differs).
OPTION_CASES = [
    ({"crop": "max"}, "full.mp4", lambda r, f, base_r, base_f: r["crop_percent"] == 0),
    ({"keep_audio": False}, "mute.mp4", lambda r, f, base_r, base_f: f["has_audio"] is False),
    ({"sharpen": False}, "soft.mp4", lambda r, f, base_r, base_f: f["size_bytes"] < base_f["size_bytes"]),
    ({"strength": 0}, "raw.mp4", lambda r, f, base_r, base_f: r["crop_percent"] < base_r["crop_percent"]),
    ({"mode": None, "crop": None, "sharpen": None, "keep_audio": None}, "lib.mp4",
     lambda r, f, base_r, base_f: (r["crop_percent"], f["size_bytes"]) == (base_r["crop_percent"], base_f["size_bytes"])),
    ({}, "steady.mkv", lambda r, f, base_r, base_f: f["codec"] == "h264" and f["has_audio"]),
]


@pytest.mark.parametrize("options, name, differs", OPTION_CASES, ids=[c[1] for c in OPTION_CASES])
def test_options_reach_the_library(shaky_clip, transforms, default_run, tmp_path, options, name, differs):
    output = tmp_path / name
    report = vs.stabilize(shaky_clip, output, transforms=transforms, **options)
    assert differs(report, vs.probe(output), *default_run)


def test_settings_file_names_the_transforms(shaky_clip, tmp_path):
    settings = tmp_path / "settings.json"
    vs.analyze(shaky_clip, settings=settings)
    report = vs.stabilize(shaky_clip, tmp_path / "out.mp4", settings=settings)
    assert report["frames"] == 30
