"""A stand-in for multiprocessing.Pool that runs the tasks in this process."""
import types


class RecordingPool:
    """Runs each task in this process when its result is asked for, as a real
    pool's result raises a task's error only then, and records what it was
    given: the processes asked for, every task as (function, arguments), and
    the shutdown calls in order."""

    def __init__(self, processes=None):
        self.processes, self.tasks, self.events = processes, [], []

    def apply_async(self, fn, args=()):
        self.tasks.append((fn, tuple(args)))
        return types.SimpleNamespace(get=lambda timeout=None: fn(*args))

    def starmap_async(self, fn, iterable):
        tasks = [(fn, tuple(args)) for args in iterable]
        self.tasks += tasks
        return types.SimpleNamespace(get=lambda timeout=None: [f(*args) for f, args in tasks])

    def close(self):
        self.events.append("close")

    def terminate(self):
        self.events.append("terminate")

    def join(self):
        self.events.append("join")


def record_pools(monkeypatch, module):
    """Gives `module` a multiprocessing whose Pool is a RecordingPool; the
    list of the pools it makes, in order."""
    made = []

    def pool(processes=None):
        made.append(RecordingPool(processes))
        return made[-1]

    monkeypatch.setattr(module, "multiprocessing", types.SimpleNamespace(Pool=pool))
    return made
