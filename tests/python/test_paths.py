"""Paths with quotes, backslashes, control and non-ASCII characters reach the
library intact (options are JSON built by json.dumps) and come back intact in
the reports."""
import os

import pytest

import videostabilizer as vs

ODD_NAMES = [
    'quote " and backslash \\',
    "it's ünïcödé — 視頻",
    "line\nfeed and\ttab",
    '{"ok":false}',
]


@pytest.mark.parametrize("name", ODD_NAMES, ids=["quote-backslash", "non-ascii", "control", "json"])
def test_odd_paths_arrive_intact(shaky_clip, copy_to, tmp_path, name):
    source = copy_to(shaky_clip, name + ".mp4")
    settings = tmp_path / (name + ".json")
    output = tmp_path / (name + " out.mkv")

    assert vs.probe(source)["width"] == 320
    analysis = vs.analyze(source, settings=settings)
    assert analysis["settings_path"] == str(settings)
    report = vs.stabilize(source, output, settings=settings)
    assert report["output"] == str(output)
    assert vs.probe(output)["codec"] == "h264"
    assert sorted(os.listdir(tmp_path)) == sorted(p.name for p in (source, settings, output))


def test_bytes_that_are_not_utf8_come_back_as_the_same_bytes(shaky_clip, copy_to, tmp_path):
    source = copy_to(shaky_clip, b"\xff\xfe clip.mp4")
    output = os.path.join(os.fsencode(tmp_path), b"\xff\xfe out.mp4")
    vs.analyze(source)
    report = vs.stabilize(source, output)  # finds the analysis of the same path
    assert os.fsencode(report["output"]) == output
    assert os.path.isfile(output)


def test_option_paths_that_are_not_utf8_reach_the_library(shaky_clip, copy_to, tmp_path):
    # Analysed under another name: the registry would serve the clip's own
    # path before its settings option.
    source = copy_to(shaky_clip, "clip.mp4")
    settings = os.path.join(os.fsencode(tmp_path), b"caf\xe9 settings.json")
    analysis = vs.analyze(copy_to(shaky_clip, "analysed.mp4"), settings=settings)
    transforms = os.path.join(os.fsencode(tmp_path), b"caf\xe9 \xff.trf")
    os.rename(os.fsencode(analysis["transforms_path"]), transforms)
    with open(settings, "rb") as f:
        text = f.read().replace(os.fsencode(analysis["transforms_path"]), transforms)
    with open(settings, "wb") as f:
        f.write(text)
    for option in ({"transforms": transforms}, {"settings": settings}):
        output = tmp_path / "out.mp4"
        report = vs.stabilize(source, output, **option)
        assert report["frames"] > 0, option
        os.remove(output)
