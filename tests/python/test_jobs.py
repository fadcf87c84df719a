"""Jobs: progress seen while they run, cancelling, and the sessions they hold
until they are closed."""
import contextlib
import gc
import subprocess
import sys
import threading
import time

import pytest

import videostabilizer as vs
import videostabilizer._jobs as jobs_module

SESSIONS = 16


@pytest.fixture(scope="module")
def long_transforms(long_clip):
    return vs.analyze(long_clip)["transforms_path"]


def test_progress_callback_sees_the_percentage_grow(long_clip, long_transforms, tmp_path):
    seen = []
    vs.stabilize(long_clip, tmp_path / "out.mp4", transforms=long_transforms, progress=seen.append)
    running = [p["percent"] for p in seen if p["state"] == vs.State.RUNNING and p["pass"] == "transform"]
    assert running == sorted(running)
    assert len(set(running)) >= 2, seen
    assert seen[-1]["state"] == vs.State.DONE
    assert seen[-1]["frames_done"] == 150


def test_analysis_progress_reaches_the_callback(long_clip):
    seen = []
    report = vs.analyze(long_clip, progress=seen.append)
    assert seen[-1]["state"] == vs.State.DONE
    assert seen[-1]["frames_done"] == report["frames"] - 1


def test_cancel_stops_the_job_and_writes_nothing(long_clip, long_transforms, tmp_path):
    output = tmp_path / "out.mp4"
    with vs.start_stabilization(long_clip, output, transforms=long_transforms) as job:
        assert job.wait(timeout=0) is False
        with pytest.raises(TimeoutError):
            job.result(timeout=0)
        job.cancel()
        assert job.wait() is True
        assert job.state == vs.State.CANCELLED
        with pytest.raises(vs.VideoStabilizerError) as raised:
            job.result()
        assert raised.value.state == vs.State.CANCELLED
    assert not output.exists()


class Interrupted(Exception):
    pass


def interrupt_at_first_frame(report):
    if report["frames_done"] > 0:
        raise KeyboardInterrupt


@pytest.mark.parametrize("leave", ["exception", "ctrl-c"])
def test_leaving_by_an_exception_cancels_and_keeps_the_old_output(long_clip, long_transforms, tmp_path, leave):
    output = tmp_path / "out.mp4"
    output.write_bytes(b"earlier file")
    if leave == "exception":
        with pytest.raises(Interrupted):
            with vs.start_stabilization(long_clip, output, transforms=long_transforms) as job:
                raise Interrupted
        assert job.state == vs.State.CANCELLED
    else:
        with pytest.raises(KeyboardInterrupt):
            vs.stabilize(long_clip, output, transforms=long_transforms, progress=interrupt_at_first_frame)
    assert output.read_bytes() == b"earlier file"
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.mp4"]


def test_a_closed_job_keeps_its_result(shaky_clip):
    with vs.start_analysis(shaky_clip) as job:
        pass  # a normal exit waits for the job
    assert job.state == vs.State.DONE
    assert job.result()["frames"] == 30
    assert job.progress()["state"] == vs.State.DONE
    job.cancel()  # nothing to do any more
    job.close()


@pytest.fixture
def tiny_clip(make_clip):
    return make_clip("tiny.mp4", "--frames", "3", "--size", "128x96")


def test_closed_jobs_give_their_sessions_back(tiny_clip):
    for _ in range(SESSIONS):
        with vs.start_analysis(tiny_clip):
            pass
    with contextlib.ExitStack() as stack:
        for _ in range(SESSIONS):
            stack.enter_context(vs.start_analysis(tiny_clip))
        with pytest.raises(vs.VideoStabilizerError) as raised:
            vs.start_analysis(tiny_clip)
        assert (raised.value.code, raised.value.message) == (-2, "too many sessions")
    # The 17th job after 16 released ones.
    assert vs.analyze(tiny_clip)["frames"] == 3


def test_dropped_jobs_are_freed(tiny_clip):
    jobs = [vs.start_analysis(tiny_clip) for _ in range(SESSIONS)]
    del jobs
    gc.collect()
    assert vs.analyze(tiny_clip)["frames"] == 3


def test_exiting_the_interpreter_cancels_a_running_job(long_clip, long_transforms, tmp_path):
    output = tmp_path / "out.mp4"
    output.write_bytes(b"earlier file")
    script = (
        "import sys, videostabilizer as vs\n"
        "job = vs.start_stabilization(sys.argv[1], sys.argv[2], transforms=sys.argv[3])\n"
        "job.wait(progress=lambda p: p['frames_done'] > 0 and sys.exit(0))\n"
    )
    subprocess.run([sys.executable, "-c", script, str(long_clip), str(output), long_transforms], check=True)
    # No unfinished output beside the path, and the earlier file untouched.
    assert sorted(p.name for p in tmp_path.iterdir()) == ["out.mp4"]
    assert output.read_bytes() == b"earlier file"


class CtrlCInSleep:
    """Stands for the time module in videostabilizer._jobs: once armed, its
    sleep raises KeyboardInterrupt in the main thread, as a Ctrl-C arriving
    in the middle of the pause does, the given number of times."""

    monotonic = staticmethod(time.monotonic)

    def __init__(self, interrupts):
        self.left = interrupts
        self.armed = False

    def sleep(self, seconds):
        if self.armed and self.left > 0 and threading.current_thread() is threading.main_thread():
            self.left -= 1
            raise KeyboardInterrupt
        time.sleep(seconds)


@pytest.mark.parametrize(
    "closed_by, interrupts",
    [("close", 1), ("close", 4), ("with", 1), ("with", 3)],
)
def test_ctrl_c_during_close_still_ends_the_job_and_frees_its_session_once(
    long_clip, long_transforms, tiny_clip, tmp_path, monkeypatch, closed_by, interrupts
):
    ctrl_c = CtrlCInSleep(interrupts)
    monkeypatch.setattr(jobs_module, "time", ctrl_c)

    def first_ctrl_c(report):
        if report["frames_done"] > 0:
            ctrl_c.armed = True
            raise KeyboardInterrupt

    output = tmp_path / "out.mp4"
    with pytest.raises(KeyboardInterrupt):
        if closed_by == "close":
            job = vs.start_stabilization(long_clip, output, transforms=long_transforms)
            while job.progress()["frames_done"] == 0:
                time.sleep(0.01)
            ctrl_c.armed = True
            job.close()
        else:
            # A first Ctrl-C leaves the block, a second one lands in the closing.
            with vs.start_stabilization(long_clip, output, transforms=long_transforms) as job:
                job.wait(progress=first_ctrl_c)
    assert ctrl_c.left == 0, "the closing was not interrupted"
    monkeypatch.undo()

    # The state and the result are final, so waiting ends at once.
    assert job.state == vs.State.CANCELLED
    assert job.wait(timeout=0) is True
    with pytest.raises(vs.VideoStabilizerError) as raised:
        job.result(timeout=0)
    assert raised.value.state == vs.State.CANCELLED
    assert not output.exists()

    # The session was freed, and only once: all sixteen start, and closing
    # the old job again or collecting it frees none of them.
    with contextlib.ExitStack() as stack:
        others = [stack.enter_context(vs.start_analysis(tiny_clip)) for _ in range(SESSIONS)]
        job.close()
        del job
        gc.collect()
        for other in others:
            assert other.result()["frames"] == 3
