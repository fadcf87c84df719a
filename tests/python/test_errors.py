"""Failures: one exception type with the library's text; for a failed job the
text of that job, and arguments the library would misread refused first."""
import pytest

import videostabilizer as vs

MISSING = "No such file or directory"


@pytest.mark.parametrize(
    "call",
    [
        lambda missing, out: vs.probe(missing),
        lambda missing, out: vs.analyze(missing),
        lambda missing, out: vs.stabilize(missing, out),
    ],
    ids=["probe", "analyze", "stabilize"],
)
def test_a_missing_file_raises_the_library_text(tmp_path, call):
    with pytest.raises(vs.VideoStabilizerError) as raised:
        call(tmp_path / "missing.mp4", tmp_path / "out.mp4")
    assert str(raised.value) == f"open input: {MISSING}"
    assert raised.value.message == str(raised.value)


def test_a_failed_job_reports_its_own_text(tmp_path):
    with vs.start_analysis(tmp_path / "missing.mp4") as job:
        job.wait()
        # Another failing call rewrites the process-wide error text...
        with pytest.raises(vs.VideoStabilizerError, match="^empty input path$"):
            vs.probe("")
        # ...which the job's own error is not taken from.
        with pytest.raises(vs.VideoStabilizerError) as raised:
            job.result()
    assert str(raised.value) == f"open input: {MISSING}"
    assert raised.value.state == vs.State.FAILED


def test_a_failure_text_with_a_line_feed_and_a_tab_comes_back_whole(tmp_path):
    # The job fails with a text naming the path, so its report carries both.
    folder = tmp_path / "two\nlines\tand tab.mp4"
    folder.mkdir()
    with pytest.raises(vs.VideoStabilizerError) as raised:
        vs.analyze(folder)
    assert str(raised.value) == f"open input: {folder} is not a regular file"


def test_a_refused_start_gives_the_code_and_text(shaky_clip):
    with pytest.raises(vs.VideoStabilizerError) as raised:
        vs.start_stabilization(shaky_clip, shaky_clip)
    assert (raised.value.code, str(raised.value)) == (-1, "output path is the input")


# Values the library would quietly take as its defaults, and paths it would
# cut at a NUL byte.
BAD_ARGUMENTS = [
    ({"mode": "fast"}, ValueError),
    ({"crop": "min"}, ValueError),
    ({"strength": 11}, ValueError),
    ({"strength": float("nan")}, ValueError),
    ({"strength": "5"}, TypeError),
    ({"strength": True}, TypeError),
    ({"max_crop": 41}, ValueError),
    ({"max_crop": "5"}, TypeError),
    ({"horizon": "level"}, ValueError),
    ({"sharpen": 1}, TypeError),
    ({"keep_audio": "no"}, TypeError),
    ({"overwrite": 0}, TypeError),
    ({"transforms": "a.trf\0b"}, ValueError),
    ({"output": "out\0.mp4"}, ValueError),
]


@pytest.mark.parametrize("arguments, error", BAD_ARGUMENTS, ids=[repr(a) for a, _ in BAD_ARGUMENTS])
def test_bad_arguments_are_refused_before_the_library(shaky_clip, tmp_path, arguments, error):
    arguments = {"input": shaky_clip, "output": tmp_path / "out.mp4", **arguments}
    with pytest.raises(error):
        vs.start_stabilization(**arguments)
    assert list(tmp_path.iterdir()) == []


def test_an_output_that_is_there_is_kept_unless_overwrite_allows_it(shaky_clip, tmp_path):
    out = tmp_path / "out.mp4"
    out.write_bytes(b"the user's video")
    with pytest.raises(vs.VideoStabilizerError) as raised:
        vs.start_stabilization(shaky_clip, out, overwrite=False)
    assert (raised.value.code, str(raised.value)) == (-1, f"output {out} exists; nothing replaced")
    assert out.read_bytes() == b"the user's video"
