"""The Dask cluster a batch runs on: a local cluster of worker processes on
this machine by default, or a running scheduler's."""
from __future__ import annotations

import contextlib
import logging
import os
import signal
import threading
from typing import Any, Iterator, Optional

MISSING_DASK = (
    "the batch runs on Dask, which is not installed: install the Debian packages "
    "python3-dask and python3-distributed (scripts/install-deps.sh does)"
)

#: How often the scheduler may lose a worker while it runs a task before the
#: task is given up (a worker killed or out of memory); a task that fails by
#: itself is not tried again, which would only repeat a bad input.
ALLOWED_FAILURES = 2


def distributed() -> Any:
    """The distributed module, or ImportError naming the packages to install."""
    try:
        import distributed as module
    except ImportError as error:
        raise ImportError(MISSING_DASK) from error
    return module


def default_workers() -> int:
    """Worker processes of a local cluster: one per core. A job's decoder,
    warp and encoder use several threads, but each file also has long
    stretches on one core (the analysis, the stream's parsing), which the
    other files fill."""
    return max(1, len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1))


def _ignore_interrupts() -> None:
    if threading.current_thread() is threading.main_thread():
        signal.signal(signal.SIGINT, signal.SIG_IGN)


class IgnoreInterrupts:
    """A worker plugin for the local cluster: its worker processes ignore
    SIGINT. Ctrl-C reaches every process of the terminal's group, and a
    worker it killed would leave its job's partial file and the batch
    without the worker; the batch's own process stops the tasks instead,
    each cancelling its job."""

    name = "videostabilizer-ignore-interrupts"

    def setup(self, worker: Any) -> None:
        _ignore_interrupts()


@contextlib.contextmanager
def _interrupts_held() -> Iterator[None]:
    # While the first worker processes start: they (and the cluster's
    # thread, which starts the workers that replace dead ones) inherit SIGINT
    # blocked. A Ctrl-C meanwhile waits and reaches this process afterwards.
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_UNBLOCK, {signal.SIGINT})


@contextlib.contextmanager
def cluster_client(scheduler: Optional[str] = None, workers: Optional[int] = None) -> Iterator[Any]:
    """A client of the running scheduler at ``scheduler``, or of a local
    cluster of ``workers`` processes (one thread each) made for the batch
    and closed after it."""
    dist = distributed()
    import dask

    with dask.config.set({"distributed.scheduler.allowed-failures": ALLOWED_FAILURES}):
        if scheduler:
            with dist.Client(scheduler) as client:
                yield client
            return
        with _interrupts_held():
            cluster = dist.LocalCluster(
                n_workers=workers or default_workers(),
                threads_per_worker=1,
                processes=True,
                # A job's memory is the library's, not Dask's data: a share
                # of the machine per worker would have the nanny kill a
                # worker in the middle of a large video.
                memory_limit=0,
                dashboard_address=None,
                silence_logs=logging.ERROR,
            )
        with cluster, dist.Client(cluster) as client:
            client.register_worker_plugin(IgnoreInterrupts())
            yield client
