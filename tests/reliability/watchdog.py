"""Deadlines a busy machine cannot trip. A hung call either spins, and its
CPU time grows, or waits, using no CPU; so a call is stopped when its CPU
time passes a bound, or its wall time passes a far larger one. Saturating
the machine stretches wall time only: it makes the run slower, never red."""
import atexit
import faulthandler
import os
import threading
import time


def cpu_seconds():
    t = os.times()
    return t.user + t.system


class Watchdog:
    """`with dog.armed(): call()`: past either bound, the stacks are written
    to stderr and the process exits with status 1, as faulthandler's own
    timer does."""

    POLL_SECONDS = 0.25

    def __init__(self, cpu_limit, wall_limit):
        self.cpu_limit, self.wall_limit = cpu_limit, wall_limit
        self._since = None
        self._done = threading.Event()
        thread = threading.Thread(target=self._watch, daemon=True)
        thread.start()
        # Joined before exit: a thread still running then leaves the
        # interpreter's own allocations behind, which the leak checker reports.
        atexit.register(lambda: (self._done.set(), thread.join()))

    def armed(self):
        return _Armed(self)

    def _watch(self):
        while not self._done.wait(self.POLL_SECONDS):
            since = self._since
            if since is None:
                continue
            cpu0, wall0 = since
            cpu, wall = cpu_seconds() - cpu0, time.monotonic() - wall0
            if cpu > self.cpu_limit or wall > self.wall_limit:
                os.write(2, f"Timeout ({cpu:.0f} s CPU, {wall:.0f} s wall)!\n".encode())
                faulthandler.dump_traceback(all_threads=True)
                os._exit(1)


class _Armed:
    def __init__(self, dog):
        self.dog = dog

    def __enter__(self):
        self.dog._since = (cpu_seconds(), time.monotonic())

    def __exit__(self, *exc):
        self.dog._since = None
