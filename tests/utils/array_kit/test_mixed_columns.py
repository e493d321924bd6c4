"""Mixed object columns (labels with numbers and markers): the native paths of
flattening and of the text retry of get_unique_values give exactly what the
numpy calls they stand for give."""
import logging
import types

import numpy as np
import pytest

import quarvel_libs.utils.array_kit as ak

NAN = np.nan


class _NumpyWrapped(types.ModuleType):
    """numpy with `unique` and `concatenate` wrapped, so that the module no
    longer recognises them and takes its general path."""

    def __getattr__(self, name):
        return getattr(np, name)


def _wrapped_numpy():
    proxy = _NumpyWrapped("numpy")
    proxy.unique = lambda *a, **k: np.unique(*a, **k)
    proxy.concatenate = lambda *a, **k: np.concatenate(*a, **k)
    return proxy


@pytest.fixture
def general_path(monkeypatch):
    """Runs a call with the module's numpy functions wrapped."""
    def run(fn, *args, **kwargs):
        with monkeypatch.context() as m:
            m.setattr(ak, "np", _wrapped_numpy())
            return fn(*args, **kwargs)
    return run


def _mixed(n, seed, labels=("lab", "b c", "é", "a\x00", "a", "", "0")):
    rng = np.random.default_rng(seed)
    col = np.array([labels[i] for i in rng.integers(0, len(labels), n)], dtype=object)
    draw = rng.random(n)
    col[draw < 0.3] = rng.integers(-5, 50, int((draw < 0.3).sum()))
    col[draw < 0.15] = rng.random(int((draw < 0.15).sum())) * 10
    col[draw < 0.1] = 2.0
    col[draw < 0.05] = "?"
    col[draw < 0.02] = NAN
    return col


MIXED = {
    "labels, ints, floats, markers": _mixed(3000, 0),
    "few rows": np.array(["x", 1, "x", 2.5, "?"], dtype=object),
    "wide texts": np.array(["a" * 40, 7, "a" * 39 + "b", "\U0001f600", 7], dtype=object),
    "one text and numbers": np.array([1, 2.0, "z", 3, 1], dtype=object),
}


def _same_arrays(a, b):
    assert type(a) is type(b)
    assert a.dtype == b.dtype and a.shape == b.shape
    assert a.tolist() == b.tolist()


@pytest.mark.parametrize("flags", [
    (False, False, True), (True, False, False), (False, True, False), (True, True, True), (False, False, False),
])
@pytest.mark.parametrize("exclusion", [None, ["?", NAN]])
@pytest.mark.parametrize("name", MIXED)
def test_text_retry_matches_numpy(pkg_log, general_path, name, exclusion, flags):
    column = MIXED[name]
    ours = ak.get_unique_values(column.copy(), exclusion, *flags)
    ours_log = [(r.levelno, r.getMessage()) for r in pkg_log.records]
    pkg_log.clear()
    theirs = general_path(ak.get_unique_values, column.copy(), exclusion, *flags)
    assert ours_log == [(r.levelno, r.getMessage()) for r in pkg_log.records]
    assert ours_log and ours_log[0][0] == logging.WARNING
    ours = ours if isinstance(ours, tuple) else (ours,)
    theirs = theirs if isinstance(theirs, tuple) else (theirs,)
    assert len(ours) == len(theirs) == 1 + sum(flags)
    for a, b in zip(ours, theirs):
        _same_arrays(a, b)


def test_text_retry_agrees_with_sorting_the_texts():
    column = MIXED["labels, ints, floats, markers"]
    texts = column.astype(str)
    expected = np.unique(texts, True, True, True)
    got = ak.get_unique_values(column, None, True, True, True)
    for a, b in zip(got, expected):
        _same_arrays(a, b)


FLATTEN_INPUTS = {
    "object column": MIXED["labels, ints, floats, markers"].reshape(-1, 1),
    "fortran order": np.asfortranarray(np.arange(12.0).reshape(-1, 1)),
    "strided rows": np.arange(20).reshape(-1, 2)[::3, :1],
    "three dims": np.arange(24).reshape(8, 1, 3),
    "texts": np.array([["ab"], ["c"]]),
    "bools": np.array([[True], [False]]),
    "big-endian": np.arange(4, dtype=">i8").reshape(-1, 1),
    "dtype metadata": np.zeros((3, 1), dtype=np.dtype(float, metadata={"unit": "m"})),
    "masked": np.ma.masked_array(np.arange(3.0).reshape(-1, 1), mask=[[0], [1], [0]]),
}


@pytest.mark.parametrize("name", FLATTEN_INPUTS)
def test_flatten_matches_concatenate(general_path, name):
    X = FLATTEN_INPUTS[name]
    ours = ak.numpy_flatten_column(X)
    theirs = general_path(ak.numpy_flatten_column, X)
    _same_arrays(ours, theirs)
    assert ours.ndim == 1 and ours.flags.c_contiguous and ours.flags.writeable
    assert not np.shares_memory(ours, X)
    if X.dtype == object:
        assert all(a is b for a, b in zip(ours, X.ravel()))


@pytest.mark.parametrize("shape", [(-1,), (-1, 1)])
def test_categories_of_mixed_columns_match_the_general_path(general_path, shape):
    column = MIXED["labels, ints, floats, markers"].reshape(shape)
    ours_markers, theirs_markers = list(ak.global_missing_values_reference_list), \
        list(ak.global_missing_values_reference_list)
    ours = ak.numpy_get_categories(column, [0], ours_markers)
    theirs = general_path(ak.numpy_get_categories, column, [0], theirs_markers)
    assert ours == theirs and ours_markers == theirs_markers
    assert [type(v) for v in ours[0]] == [type(v) for v in theirs[0]]
    whatis = ak.numpy_whatis(column, list(ak.global_missing_values_reference_list), return_stats_flag=True)
    general = general_path(ak.numpy_whatis, column, list(ak.global_missing_values_reference_list),
                           return_stats_flag=True)
    assert whatis[:2] == general[:2]
    for key in ("unique_values", "unique_values_counts", "missing_mask"):
        _same_arrays(whatis[2][key], general[2][key])
    assert whatis[2]["dtypes_weighted_cnt_dict"] == general[2]["dtypes_weighted_cnt_dict"]
