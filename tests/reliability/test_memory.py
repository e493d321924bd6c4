"""Repeated calls, plain and raising, keep memory flat and leave the reference
counts of their inputs and of the shared singletons as they found them.
(Under PYTHONMALLOC=malloc the block count stays 0: the sanitizer run's leak
checker covers memory there.)"""
import gc
import json
import os
import subprocess
import logging
import sys
import time
import warnings
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import surface
from hostile import RaisesOnEverything

MODULES = surface.extension_modules()
SINGLETONS = {"np.nan": np.nan, "None": None, "True": True, "False": False}
# Calls per measuring window: enough that one leaked reference or object per
# call stands out from the interpreter's own caches.
CALLS = 40
WINDOW_SECONDS = 0.5  # slower targets get fewer calls, never under MIN_CALLS
MIN_CALLS = 12
WARM_UP = 60
# Caches (numpy's, pandas', the interpreter's) can grow for a few hundred
# calls: a short window that grows is measured again over windows this long.
CONFIRM_CALLS = 600
CONFIRM_SECONDS = 1.5


WINDOWS = 3


def windowed(call, inputs, calls):
    """Growth, per window of `calls` calls, of the inputs' and singletons'
    reference counts and of the interpreter's allocated blocks; the smallest
    growth over the windows is returned, so that a cache that fills up once
    (pandas', numpy's) is not taken for a leak, which grows in every window."""
    watched = {**{f"input {name}": v for name, v in inputs.items()}, **SINGLETONS}

    def run(n):
        for _ in range(n):
            try:
                call()
            except Exception:
                pass
        gc.collect()

    def counts():
        return {**{k: sys.getrefcount(v) for k, v in watched.items()}, "blocks": sys.getallocatedblocks()}

    run(WARM_UP)
    samples = [counts()]
    for _ in range(WINDOWS):
        run(calls)
        samples.append(counts())
    return {k: min(b[k] - a[k] for a, b in zip(samples, samples[1:])) for k in samples[0]}


def check(target, overrides, calls, confirm_calls):
    """Problems of one call pattern: measured on short windows, then, for what
    they flag, again on windows long enough to see past caches."""
    inputs = {name: factory() for name, factory in (target.baseline or {}).items()}
    inputs.update(overrides)
    problems = None
    for n in (calls, confirm_calls):
        growth = windowed(lambda: target.call(inputs), inputs, n)
        # A leak adds at least one reference or one block per call, in every window.
        problems = [f"{k} +{d} per {n} calls" for k, d in growth.items() if d >= n]
        if not problems:
            break
    return problems


def is_hot(target):
    """Module functions and the methods that run over data on every call."""
    return "." not in target.qualname or target.qualname.rsplit(".", 1)[1] in HOT_METHODS


HOT_METHODS = {"transform", "fit_transform", "predict", "detect", "apply", "get_hsh", "get_val"}


def calls_for(target):
    """(short window, confirming window) sizes for the target's speed, in
    CPU time: a saturated machine must not shrink the windows."""
    started = time.process_time()
    try:
        target.call()
    except Exception:
        pass
    once = max(time.process_time() - started, 1e-6)
    calls = max(MIN_CALLS, min(CALLS, int(WINDOW_SECONDS / once)))
    return calls, max(calls, min(CONFIRM_CALLS, int(CONFIRM_SECONDS / once)))


class Formatting(logging.Handler):
    """Builds each record's message and keeps nothing."""

    def emit(self, record):
        self.format(record)


# (module, target, watched name): the library's own leak, shown by its base
# class alone; ours would add to it.
LIBRARY_LEAKS = {
    ("quarvel_libs.estimators.xgboost", "XGBClassifier.predict", "None"):
        "xgboost's own predict keeps one more reference to None at every call",
    ("quarvel_libs.estimators.xgboost", "XGBClassifier.apply", "None"):
        "xgboost's own apply keeps one more reference to None at every call",
}


def module_failures(modname):
    """{case: problems} of the module's hot targets."""
    logger = logging.getLogger("quarvel_libs")
    logger.handlers[:] = [Formatting()]
    logger.propagate = False
    logger.setLevel(logging.DEBUG)
    warnings.simplefilter("ignore")
    _, probed = surface.prepared_targets(modname)
    failures = {}
    for target in filter(is_hot, probed):
        calls, confirm_calls = calls_for(target)
        for case, overrides in [("plain", {})] + [
                (f"raising {p.name}", {p.name: RaisesOnEverything()}) for p in target.slots()[:2]]:
            problems = [p for p in check(target, overrides, calls, confirm_calls)
                        if (modname, target.qualname, p.split(" +")[0]) not in LIBRARY_LEAKS]
            if problems:
                failures[f"{target.qualname} {case}"] = problems
    return failures


@pytest.fixture(scope="module")
def measured():
    # A clean interpreter per module: the test runner's own log capture and
    # warning records would hold objects alive and pass for leaks.
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p),
               OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")
    if "ASAN_OPTIONS" in env:
        # This child measures leaks itself; the sanitizer's own leak pass at
        # its exit dies stopping its threads (LSan "Tracer caught signal 11").
        env["ASAN_OPTIONS"] += ":detect_leaks=0"

    def measure(modname):
        proc = subprocess.run([sys.executable, __file__, modname], capture_output=True, text=True,
                              errors="replace", env=env, cwd=os.path.dirname(__file__))
        if proc.returncode:
            return {"(child died)": [proc.stderr[-3000:]]}
        return json.loads(proc.stdout.strip().splitlines()[-1])

    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        return dict(zip(MODULES, pool.map(measure, MODULES)))


@pytest.mark.parametrize("modname", MODULES)
def test_repeated_calls_keep_memory_and_refcounts_flat(measured, modname):
    failures = measured[modname]
    assert not failures, "\n".join(f"{k}: {v}" for k, v in failures.items())


if __name__ == "__main__":
    print(json.dumps(module_failures(sys.argv[1])))
