"""Batches on a real local Dask cluster of two worker processes."""
import glob
import json
import os
import re
import signal
import subprocess
import sys
import threading
import time

import pytest

import videostabilizer as vs

distributed = pytest.importorskip("distributed", reason="the batch needs python3-distributed")

from videostabilizer import batch  # noqa: E402
from videostabilizer.batch import _cluster, _inputs, _options  # noqa: E402


@pytest.fixture(scope="module")
def client():
    with _cluster.cluster_client(workers=2) as c:
        yield c


@pytest.fixture(scope="module")
def clips(make_clip, tmp_path_factory):
    """A folder of three short clips, one damaged file, and what a walk
    passes over."""
    folder = tmp_path_factory.mktemp("batch_inputs")
    for name in ("a.mp4", "b.mkv", "c.mov"):
        os.link(make_clip(name, "--frames", "30", "--shake", "5", "--audio", "aac"), folder / name)
    (folder / "damaged.mp4").write_bytes(b"not a video at all")
    (folder / "notes.txt").write_text("passed over: no video extension")
    (folder / ".hidden.mp4").write_bytes(b"passed over: hidden")
    return folder


def partials(folder):
    return glob.glob(os.path.join(folder, ".*.part"))


def decoded_frames(path):
    # Decoding the whole file (the analysis does) is the test of a complete output.
    return vs.analyze(path)["frames"]


def test_a_bad_input_fails_alone(client, clips, tmp_path):
    results = batch.run([clips], tmp_path, client)
    by_name = {os.path.basename(r.input): r for r in results}
    assert sorted(by_name) == ["a.mp4", "b.mkv", "c.mov", "damaged.mp4"]
    for name, output in (("a.mp4", "a_stabilized.mp4"), ("b.mkv", "b_stabilized.mkv"), ("c.mov", "c_stabilized.mov")):
        result = by_name[name]
        assert result.status == "done", result
        assert result.output == str(tmp_path / output)
        assert result.report["frames"] == 30
        assert decoded_frames(result.output) == 30
    damaged = by_name["damaged.mp4"]
    assert damaged.status == "failed"
    assert damaged.error.startswith("open input"), damaged.error
    assert sorted(os.listdir(tmp_path)) == ["a_stabilized.mp4", "b_stabilized.mkv", "c_stabilized.mov"]


def test_a_file_comes_out_as_vstab_makes_it(client, clips, tmp_path):
    # The same defaults and the same work per file: the same bytes.
    (tmp_path / "vstab").mkdir()
    (tmp_path / "batch").mkdir()
    subprocess.run([os.environ["VSTAB"], "stabilize", clips / "a.mp4", "-o", tmp_path / "vstab", "--quiet"],
                   check=True, capture_output=True)
    [result] = batch.run([clips / "a.mp4"], tmp_path / "batch", client)
    made_by_vstab = (tmp_path / "vstab" / "a_stabilized.mp4").read_bytes()
    assert open(result.output, "rb").read() == made_by_vstab


def test_a_repeated_batch_skips_what_is_done(client, clips, tmp_path):
    inputs = [clips / "a.mp4", clips / "b.mkv"]
    first = batch.run(inputs, tmp_path, client, strength=3, sharpen=False)
    assert [r.status for r in first] == ["done", "done"]
    assert [r.strength for r in first] == [3, 3]
    kept = os.stat(first[0].output)
    os.unlink(first[1].output)  # as if the batch had stopped before it

    again = batch.run(inputs, tmp_path, client, strength=3, sharpen=False)
    assert [r.status for r in again] == ["skipped", "done"]
    assert os.stat(first[0].output).st_ino == kept.st_ino

    replaced = batch.run(inputs[:1], tmp_path, client, overwrite=True)
    assert replaced[0].status == "done"
    assert os.stat(first[0].output).st_ino != kept.st_ino
    assert partials(tmp_path) == []


def test_a_killed_worker_has_its_file_done_again(client, long_clip, tmp_path):
    # A task is given up after its workers died twice (not retried when it fails by itself).
    assert client.run_on_scheduler(lambda dask_scheduler: dask_scheduler.allowed_failures) == 2
    results = {}
    runner = threading.Thread(target=lambda: results.update(r=batch.run([long_clip], tmp_path, client)))
    runner.start()
    # The partial file names the process that writes it (".<name>.<host>-<pid>-<start>-<n>.part"):
    # that worker dies.
    deadline = time.monotonic() + 120
    while not partials(tmp_path) and runner.is_alive() and time.monotonic() < deadline:
        time.sleep(0.01)
    found = partials(tmp_path)
    assert found, "no stabilization was seen writing"
    pid = int(re.search(r"-(\d+)-\d+-\d+\.part$", found[0]).group(1))
    os.kill(pid, signal.SIGKILL)
    runner.join(timeout=180)
    assert not runner.is_alive()
    [result] = results["r"]
    assert result.status == "done", result
    assert decoded_frames(result.output) == 150
    assert partials(tmp_path) == []


def run_batch_program(*arguments, **popen):
    return subprocess.Popen(
        [sys.executable, "-m", "videostabilizer.batch", *map(str, arguments)],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        **popen,
    )


def test_ctrl_c_stops_the_batch_and_leaves_no_partial_file(long_clip, tmp_path):
    inputs = tmp_path / "in"
    inputs.mkdir()
    for i in range(4):
        os.link(long_clip, inputs / f"clip{i}.mp4")
    out = tmp_path / "out"
    out.mkdir()
    # A session of its own: Ctrl-C goes to the whole group, workers included.
    program = run_batch_program(inputs, "-o", out, "--workers", "2", "--quiet", start_new_session=True)
    deadline = time.monotonic() + 120
    while not partials(out) and program.poll() is None and time.monotonic() < deadline:
        time.sleep(0.01)
    assert partials(out), "no stabilization was seen writing"
    os.killpg(program.pid, signal.SIGINT)
    _, err = program.communicate(timeout=120)
    assert program.returncode == 130, err
    assert "stopped" in err
    left = sorted(os.listdir(out))
    time.sleep(1)  # nothing is written once the batch has stopped
    assert sorted(os.listdir(out)) == left
    assert partials(out) == []
    assert len(left) < 4
    for name in left:
        assert decoded_frames(out / name) == 150


def test_the_program_prints_a_json_object_per_file_and_fails_for_a_bad_input(clips, tmp_path):
    program = run_batch_program(
        clips / "a.mp4", clips / "damaged.mp4", "-o", tmp_path, "--workers", "1", "--json", "--format", "MKV"
    )
    out, err = program.communicate(timeout=180)
    assert program.returncode == 1, err
    objects = {os.path.basename(o["input"]): o for o in map(json.loads, out.splitlines())}
    assert objects["a.mp4"]["status"] == "done"
    assert objects["a.mp4"]["report"]["output"] == str(tmp_path / "a_stabilized.mkv")
    assert (tmp_path / "a_stabilized.mkv").read_bytes()[:4] == b"\x1a\x45\xdf\xa3"  # Matroska's EBML header
    assert objects["damaged.mp4"]["status"] == "failed"
    assert objects["damaged.mp4"]["error"].startswith("open input")


@pytest.mark.parametrize(
    "arguments, message",
    [
        (["{a}", "{b}", "-o", "{out}"], "would both write"),
        (["{a}", "-o", "{a}"], "not a directory"),
        (["{a}", "-o", "{out}", "--strength", "11"], "--strength takes a whole number from 0 to 10"),
    ],
)
def test_the_program_refuses_before_any_work(clips, tmp_path, arguments, message):
    (tmp_path / "other").mkdir()
    os.link(clips / "a.mp4", tmp_path / "other" / "a.mp4")
    names = {"a": clips / "a.mp4", "b": tmp_path / "other" / "a.mp4", "out": tmp_path}
    program = run_batch_program(*(a.format(**names) for a in arguments))
    out, err = program.communicate(timeout=60)
    assert program.returncode in (1, 2)
    assert message in err
    assert os.listdir(tmp_path) == ["other"]


def test_a_walk_takes_the_videos_and_a_named_file_always(tmp_path):
    for name in ("b.MP4", "a.mkv", "c.txt", "d.wav", "e.m4a", ".f.mp4", "g", "sub/h.mov", ".hid/i.mp4", "out/j.mp4"):
        (tmp_path / name).parent.mkdir(exist_ok=True)
        (tmp_path / name).write_bytes(b"")
    found = _inputs.expand_inputs([tmp_path, tmp_path / "c.txt"], str(tmp_path / "out"))
    assert [os.path.relpath(f, tmp_path) for f in found] == ["a.mkv", "b.MP4", "sub/h.mov", "c.txt"]


@pytest.mark.parametrize(
    "name, output, format",
    [
        ("x.mp4", "x_stabilized.mp4", ""),
        ("x.MOV", "x_stabilized.MOV", ""),
        ("x.webm", "x_stabilized.mp4", ""),
        ("a.b.mkv", "a.b_stabilized.mkv", ""),
        ("noext", "noext_stabilized.mp4", ""),
        (".hidden", ".hidden_stabilized.mp4", ""),
        ("x.mp4", "x_stabilized.mkv", "mkv"),
        ("x.webm", "x_stabilized.ts", "ts"),
    ],
)
def test_outputs_are_named_as_vstab_names_them(name, output, format):
    assert _inputs.output_path(os.path.join("/in", name), "/out", format) == os.path.join("/out", output)


def test_the_batch_has_every_option_of_vstab_stabilize():
    # vstab's options are the batch's: an option vstab gains fails this until
    # the batch's table has it too (or says why a batch does without it).
    help_text = subprocess.run([os.environ["VSTAB"], "stabilize", "--help"], capture_output=True, text=True).stdout
    vstab_flags = set(re.findall(r"^\s+(?:-\w, )?(--[a-z][a-z-]*)", help_text, re.M))
    batch_flags = {o.flag for o in _options.OPTIONS} | set(_options.NOT_IN_A_BATCH)
    assert vstab_flags == batch_flags
    # The containers it writes, which name the outputs.
    containers = re.search(r"--format EXT.*\n\s+\(([^)]*)\)", help_text).group(1)
    assert tuple(containers.split(", ")) == _options.WRITABLE_EXTENSIONS


def test_the_package_works_without_dask_and_the_batch_names_the_packages(tmp_path, shaky_clip):
    hide_dask = "import sys; sys.modules['dask'] = sys.modules['distributed'] = None; "
    plain = subprocess.run(
        [sys.executable, "-c", hide_dask + f"import videostabilizer as vs; print(vs.probe({str(shaky_clip)!r})['width'])"],
        capture_output=True, text=True,
    )
    assert plain.stdout.strip() == "320", plain.stderr
    program = subprocess.run(
        [sys.executable, "-c", hide_dask + "import runpy; runpy.run_module('videostabilizer.batch', run_name='__main__')",
         str(shaky_clip), "-o", str(tmp_path)],
        capture_output=True, text=True,
    )
    assert program.returncode == 1
    assert "python3-dask" in program.stderr and "python3-distributed" in program.stderr, program.stderr
