import multiprocessing
import os
import pickle
import signal
from concurrent.futures.process import BrokenProcessPool

import numpy as np
import pytest

from fake_pool import record_pools
from testkit import FakeGraph

from quarvel_libs.dravina.transforms import forge_core as fc


@pytest.fixture(autouse=True)
def commutative_names(monkeypatch):
    # The registry may not be built in this checkout yet; TA2 only needs its name list.
    if not hasattr(fc.TransformBase, "GetCommutativeTransformNames"):
        monkeypatch.setattr(fc.TransformBase, "GetCommutativeTransformNames",
                            staticmethod(lambda: ["product", "min", "max", "sum"]), raising=False)


@pytest.fixture
def recording_pool(monkeypatch):
    return record_pools(monkeypatch, fc)


def data():
    rng = np.random.default_rng(0)
    X = rng.normal(size=(50, 4))
    X[3, 1] = 0.0
    X[7, 2] = np.nan
    return X, dict(col_names=["a", "b", "c", "d"], col_dtypes=[X.dtype] * 4)


def fails_on_nan(a, b):
    if np.isnan(a).any() or np.isnan(b).any():
        raise ValueError("a NaN reached the worker")
    return a - b


def new_children(before):
    # Other suites may keep a reusable executor's workers alive; only ours must be gone.
    return set(multiprocessing.active_children()) - before


def outputs(t):
    return t.new_column_names_, t.new_column_dtypes_, t.new_column_as_json_objects_


@pytest.mark.parametrize("make", [
    lambda g: fc.TA1(np.log, datatypes=["numeric"], tgraph=g),
    lambda g: fc.TA2(np.true_divide, "divide", ["numeric"], None, ["numeric"], None, tgraph=g),
    lambda g: fc.TA2(np.multiply, "product", ["float"], None, ["numeric"], None, tgraph=g),
])
def test_pool_gives_the_sequential_results(make):
    X, m = data()
    before, children = X.copy(), set(multiprocessing.active_children())
    with np.errstate(all="ignore"):
        seq = make(FakeGraph(False)).fit(X, None, **m)
        expected = seq.transform(X)
        par = make(FakeGraph(True)).fit(X, None, **m)
        got = par.transform(X, n_jobs=2)
    np.testing.assert_array_equal(got, expected)
    assert got.dtype == expected.dtype
    assert outputs(par) == outputs(seq)
    np.testing.assert_array_equal(X, before)
    assert new_children(children) == set()


@pytest.mark.parametrize("make, flag, pooled", [
    (lambda g: fc.TA1(np.sqrt, datatypes=["numeric"], tgraph=g), True, True),
    (lambda g: fc.TA1(np.sqrt, datatypes=["numeric"], tgraph=g), 1, False),
    (lambda g: fc.TA1(np.sqrt, datatypes=["numeric"], tgraph=g), np.True_, False),
    (lambda g: fc.TA2(np.add, "sum", ["numeric"], None, ["numeric"], None, tgraph=g), 1, True),
    (lambda g: fc.TA2(np.add, "sum", ["numeric"], None, ["numeric"], None, tgraph=g), 0, False),
])
def test_pool_flag_and_what_each_task_carries(recording_pool, make, flag, pooled):
    X, m = data()
    t = make(FakeGraph(flag)).fit(X, None, **m)
    with np.errstate(all="ignore"):
        t.transform(X, n_jobs=3)
    assert len(recording_pool) == int(pooled)
    if pooled:
        pool = recording_pool[0]
        assert pool.processes == 3 and pool.events == ["close", "join"]
        # A private module function, found by name in the workers.
        assert pool.tasks and all(fn is fc._apply_elementwise for fn, _ in pool.tasks)
        assert fc._apply_elementwise.__module__ == fc.__name__
        # Each task is the function and its own columns, never the transform.
        arity = 1 if isinstance(t, fc.TA1) else 2
        assert all(len(args) == 1 + arity and args[0] is t.fun for _, args in pool.tasks)
        assert all(isinstance(col, np.ndarray) and col.shape == (50,) for _, args in pool.tasks for col in args[1:])


def test_failing_task_shuts_the_pool(recording_pool):
    X, m = data()
    t = fc.TA2(fails_on_nan, "gap", ["numeric"], None, ["numeric"], None, tgraph=FakeGraph(True)).fit(X, None, **m)
    with pytest.raises(ValueError, match="a NaN reached the worker"):
        t.transform(X)
    assert recording_pool[0].events == ["terminate", "join"]
    assert not hasattr(t, "new_column_names_")


def test_failing_task_in_real_workers():
    X, m = data()
    children = set(multiprocessing.active_children())
    t = fc.TA2(fails_on_nan, "gap", ["numeric"], None, ["numeric"], None, tgraph=FakeGraph(True)).fit(X, None, **m)
    with pytest.raises(ValueError, match="a NaN reached the worker"):
        t.transform(X, n_jobs=2)
    assert new_children(children) == set()


plus_one = lambda a: a + 1  # noqa: E731 -- found by no name: pickling fails


def test_unpicklable_function_gives_the_pickling_error(deadline):
    X, m = data()
    children = set(multiprocessing.active_children())
    t = fc.TA1(plus_one, name="plus_one", datatypes=["numeric"], tgraph=FakeGraph(True)).fit(X, None, **m)
    with pytest.raises(pickle.PicklingError):
        t.transform(X, n_jobs=2)
    assert new_children(children) == set()


def exits(a):
    os._exit(3)


def killed(a, b):
    os.kill(os.getpid(), signal.SIGKILL)


class DiesInTransform:
    def fit(self, X):
        return self

    def transform(self, X):
        os._exit(5)


@pytest.fixture
def deadline():
    """A transform still waiting after 60 s fails the test instead of hanging it."""
    def expired(signum, frame):
        raise TimeoutError("still waiting for the pool")

    previous = signal.signal(signal.SIGALRM, expired)
    signal.alarm(60)
    yield
    signal.alarm(0)
    signal.signal(signal.SIGALRM, previous)


@pytest.mark.parametrize("make, exit_code", [
    (lambda g: fc.TA1(exits, name="exits", datatypes=["numeric"], tgraph=g), 3),
    (lambda g: fc.TA2(killed, "killed", ["numeric"], None, ["numeric"], None, tgraph=g), -signal.SIGKILL),
    (lambda g: fc.TB1(DiesInTransform, "dies", ["numeric"], None, tgraph=g), 5),
])
def test_a_dead_worker_breaks_the_transform(deadline, make, exit_code):
    X, m = data()
    children = set(multiprocessing.active_children())
    t = make(FakeGraph(True)).fit(X, None, **m)
    with pytest.raises(BrokenProcessPool, match=rf"^a worker process died \(exit code {exit_code}\) while transform "
                                                 rf"{t.name} ran in the process pool; its task is lost$"):
        t.transform(X, n_jobs=2)
    assert new_children(children) == set()
    assert not hasattr(t, "new_column_names_")


@pytest.mark.parametrize("make", [
    lambda g: fc.TA1(np.abs, datatypes=["numeric"], tgraph=g),
    lambda g: fc.TA2(np.add, "sum", ["numeric"], None, ["numeric"], None, tgraph=g),
    lambda g: fc.TB1(DiesInTransform, "dies", ["numeric"], None, tgraph=g),
])
def test_pool_size_beyond_the_machine_is_refused(recording_pool, make):
    X, m = data()
    t = make(FakeGraph(True)).fit(X, None, **m)
    limit = max(32, 4 * (os.cpu_count() or 1))
    for n_jobs in (2 ** 40, np.int64(limit + 1)):
        with pytest.raises(ValueError, match=rf"^n_jobs={int(n_jobs)} is more worker processes than is sane on "
                                             rf"this machine \(at most {limit}\)$"):
            t.transform(X, n_jobs=n_jobs)
    assert recording_pool == []
    if not isinstance(t, fc.TB1):
        t.transform(X, n_jobs=limit)
        t.transform(X, n_jobs=None)
        assert [pool.processes for pool in recording_pool] == [limit, None]
