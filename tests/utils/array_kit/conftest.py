import pathlib
import sys

import numpy as np
import pytest

import quarvel_libs.utils.array_kit as ak

# The plain-Python models of the algorithms (reference_models) live beside the
# benchmarks, which time them too.
BENCH = str(pathlib.Path(__file__).resolve().parents[3] / "bench")
if BENCH not in sys.path:
    sys.path.insert(0, BENCH)


def snapshot(value):
    """A comparable copy of an argument as it is at the call (arrays may be rewritten later)."""
    if isinstance(value, np.ndarray):
        return ("array", value.dtype.kind, value.shape, [snapshot(v) for v in value.ravel().tolist()])
    if isinstance(value, BaseException):
        return ("exception", type(value), str(value))
    if isinstance(value, (list, tuple)):
        return type(value)(snapshot(v) for v in value)
    if isinstance(value, float) and value != value:
        return "NaN"
    return value


def snapshot_result(outer):
    try:
        return snapshot(outer())
    except Exception as e:  # the failure is part of the result
        return snapshot(e)


@pytest.fixture
def record_calls(monkeypatch):
    """Rebinds a module name to a wrapper around its function that records each call's arguments."""

    def rebind(name):
        real = getattr(ak, name)
        calls = []

        def recording(*args, **kwargs):
            calls.append((snapshot(args), {k: snapshot(v) for k, v in kwargs.items()}))
            return real(*args, **kwargs)

        monkeypatch.setattr(ak, name, recording)
        return calls

    return rebind


@pytest.fixture
def check_calls(record_calls):
    """The outer call reaches the rebound name with the expected arguments and returns what it returned before."""

    def check(outer, name, expected_calls):
        before = snapshot_result(outer)
        calls = record_calls(name)
        assert snapshot_result(outer) == before
        assert calls == [(snapshot(args), {k: snapshot(v) for k, v in kwargs.items()}) for args, kwargs in expected_calls]

    return check
