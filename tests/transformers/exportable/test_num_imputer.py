import warnings

import numpy as np
import pytest
from layouts import memory_layouts, with_cell
from outcomes import outcome
from sklearn.base import clone
from sklearn.impute import SimpleImputer

import quarvel_libs.transformers.exportable as ex

nan, inf = np.nan, np.inf


@pytest.fixture(autouse=True)
def quiet_imputer():
    # SimpleImputer warns about the columns it leaves out; that is the case under test.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", UserWarning)
        yield


# ---- is_all_missing --------------------------------------------------------

@pytest.mark.parametrize("x, bad_vals, expected", [
    ([], nan, True),
    ([], -1, True),
    ([nan, nan], nan, True),
    ([nan, 1.0], nan, False),
    ([-1, -1], -1, True),
    ([-1, nan], -1, False),
    ([nan, -1, nan], [nan, -1], True),
    ([nan, -1, 2], [nan, -1], False),
    ([1.0, 2.0], [], False),
    ([], [], True),
])
def test_is_all_missing(x, bad_vals, expected):
    got = ex.is_all_missing(np.array(x, dtype=float), bad_vals)
    assert isinstance(got, np.bool_) and got == expected


# Columns the native pass handles or declines, each against the interpreter's steps (a list input).
NATIVE_COLUMNS = [
    np.array([nan, nan, nan]),
    np.array([nan, 1.5, nan]),
    np.array([nan, -1.0, nan], dtype=np.float32),
    np.array([-1, -1], dtype=np.int64),
    np.array([3, -1], dtype=np.int8),
    np.array([2**53 + 1], dtype=np.int64),
    np.array([nan, -1.0, 0.0], dtype=object),
    np.array([nan, nan], dtype=object),
    np.array([], dtype=np.float64),
    # Stored big-endian: read in the array's own byte order.
    np.array([nan, -1.0, nan]).astype(">f8"),
    np.array([1.5, nan]).astype(">f4"),
    np.array([-1, -1]).astype(">i8"),
]


@pytest.mark.parametrize("bad_vals", [nan, [nan, -1], [nan, -1.0], [nan, 0.0, 2**53], [nan, 2**60]])
@pytest.mark.parametrize("x", NATIVE_COLUMNS, ids=repr)
def test_native_pass_matches_the_interpreter(x, bad_vals):
    assert ex.is_all_missing(x, bad_vals) == ex.is_all_missing(list(x), bad_vals)


def test_rebound_numpy_names_are_called(monkeypatch):
    calls = []

    class RecordingNumpy:
        def __getattr__(self, name):
            return getattr(np, name)

        def isnan(self, v):
            calls.append(v)
            return np.isnan(v)

    monkeypatch.setattr(ex, "np", RecordingNumpy())
    assert ex.is_all_missing(np.array([nan, -1.0]), [nan, -1]) == True  # noqa: E712
    assert len(calls) == 2 + 2  # the two markers, then each element


@pytest.mark.parametrize("x, bad_vals, error", [
    (np.array([1.0]), [nan, nan], AssertionError),
    (np.array([1.0]), "?", TypeError),
    (np.array(["1", "abc"], dtype=object), nan, ValueError),
    (np.array([1.5, "abc"], dtype=object), nan, ValueError),
    (np.array([nan, None], dtype=object), nan, TypeError),
])
def test_is_all_missing_errors(x, bad_vals, error):
    with pytest.raises(error):
        ex.is_all_missing(x, bad_vals)


# ---- NumImputer ------------------------------------------------------------

def six_columns():
    X = np.full((4, 6), nan)
    X[:, 0] = [1.0, nan, 3.0, 5.0]
    X[:, 3] = [1.0, 2.0, 3.0, 6.0]
    X[:, 4] = [nan, 2.0, 2.0, 2.0]
    return X


def test_attributes_and_parameters():
    n = ex.NumImputer("mean", nan, extra=1)
    assert list(vars(n)) == ["strategy", "missing_values", "activate_flag", "imputer"]
    assert n.get_params() == {"strategy": "mean", "missing_values": nan, "activate_flag": True}
    assert n.imputer.strategy == "mean" and np.isnan(n.imputer.missing_values)
    assert "This is a wrapper for numerical imputer" in ex.NumImputer.__doc__
    assert clone(n).imputer is not n.imputer


@pytest.mark.parametrize("bad, expected_bad", [([1, 2, 5], [1, 2, 5]), ([5], [5]), ([0, 1], [0, 1]), ([], [])])
def test_zero_columns_back_in_place(bad, expected_bad):
    rng = np.random.default_rng(1)
    X = rng.normal(size=(5, 6))
    X[1, 3] = nan
    X[:, bad] = nan
    n = ex.NumImputer("mean", nan).fit(X)
    assert n.bad_columns == expected_bad
    Y = n.transform(X)
    assert Y.shape == X.shape and Y.dtype == np.float64
    assert (Y[:, bad] == 0).all()
    kept = [j for j in range(6) if j not in bad]
    np.testing.assert_allclose(Y[:, kept], np.where(np.isnan(X[:, kept]), np.nanmean(X[:, kept], axis=0), X[:, kept]))


def test_six_column_example():
    X = six_columns()
    Y = ex.NumImputer("mean", nan).fit(X).transform(X)
    np.testing.assert_allclose(Y, [[1, 0, 0, 1, 2, 0], [3, 0, 0, 2, 2, 0], [3, 0, 0, 3, 2, 0], [5, 0, 0, 6, 2, 0]])


def test_constant_strategy_keeps_every_column_without_bookkeeping():
    X = six_columns()
    n = ex.NumImputer("constant", nan).fit(X)
    assert not hasattr(n, "bad_columns")
    Y = n.transform(X)
    assert Y.shape == X.shape and (Y[:, 1] == 0).all()


def test_numeric_marker_and_integer_input():
    X = np.array([[-1, 4], [-1, 6], [-1, -1]])
    n = ex.NumImputer("median", -1).fit(X)
    assert n.bad_columns == [0]
    Y = n.transform(X)
    np.testing.assert_array_equal(Y, [[0, 4], [0, 6], [0, 5]])
    assert Y.dtype == np.float64 and X[2, 1] == -1


def test_inactive():
    X = six_columns()
    n = ex.NumImputer("mean", nan, False).fit(X)
    assert n.n_features_in_ == 6 and not hasattr(n, "bad_columns")
    assert not hasattr(n.imputer, "statistics_")
    assert n.transform(X) is X


def test_errors():
    with pytest.raises(TypeError):
        ex.NumImputer("mean", "?").fit(np.array([["?", 1]], dtype=object))
    with pytest.raises(Exception, match="not fitted"):
        ex.NumImputer("mean", nan).transform(six_columns())
    n = ex.NumImputer("mean", nan).fit(six_columns())
    n.bad_columns = [9]  # the insertion fails and is dropped: the narrower result fails the shape assertion
    with pytest.raises(AssertionError):
        n.transform(six_columns())


def test_messages(switches, debug_records):
    switches("debug")
    X = six_columns()
    ex.NumImputer("mean", nan).fit(X).transform(X)
    assert debug_records() == ["NumImputer: Starting fit(4x6)", "NumImputer: Ending fit(4x6)",
                               "NumImputer: Starting transform(4x6)", "NumImputer: Ending transform(4x6)"]


# ---- native fit and transform against the general steps ---------------------

def grid(rng, rows=7, cols=4):
    X = rng.normal(size=(rows, cols)) * 10.0 ** rng.integers(-8, 9, size=(rows, cols))
    X[rng.random((rows, cols)) < 0.3] = nan
    X[0, 0], X[1, 1] = -0.0, nan
    return X


def objects(X):
    return X.astype(object)


def with_nan_column(X):
    X = X.copy()
    X[:, 2] = nan
    return objects(X)


def big_endian(X):
    return X.astype(">f8")


LAYOUTS = {
    **memory_layouts(objects, "objects "),
    **memory_layouts(prefix="float64 "),
    "float64 big-endian": big_endian,
    "one column": lambda X: objects(X[:, :1]),
    "many rows": lambda X: objects(np.vstack([X] * 700)),
    "many rows F": lambda X: np.asfortranarray(np.vstack([X] * 700)),
    "column missing throughout": with_nan_column,
    "an int cell": lambda X: with_cell(4, at=(3, 1))(objects(X)),
}


class GeneralNumpy:
    """The module's numpy with np.array and np.insert rebound: the general transform."""

    def __getattr__(self, name):
        return getattr(np, name)

    def array(self, *args, **kwargs):
        return np.array(*args, **kwargs)

    def insert(self, *args, **kwargs):
        return np.insert(*args, **kwargs)


def take_general_steps(m):
    original = ex.is_all_missing
    m.setattr(ex, "is_all_missing", lambda x, bad: original(x, bad))
    m.setattr(ex, "np", GeneralNumpy())


def fitted_and_transformed(X, X_new, strategy, general, monkeypatch, **imputer_params):
    with monkeypatch.context() as m:
        if general:
            take_general_steps(m)
        n = ex.NumImputer(strategy, nan)
        n.imputer.set_params(**imputer_params)
        n.fit(X)
        return n, n.transform(X_new)


# "most_frequent" is fitted on X itself, without the native float64 cast.
@pytest.mark.parametrize("strategy, keep_empty",
                         [("mean", False), ("mean", True), ("median", False), ("most_frequent", False)])
@pytest.mark.parametrize("layout", list(LAYOUTS))
def test_native_paths_match_the_general_steps(layout, strategy, keep_empty, monkeypatch):
    rng = np.random.default_rng(5)
    X, X_new = LAYOUTS[layout](grid(rng)), LAYOUTS[layout](grid(rng))
    params = {"keep_empty_features": keep_empty}
    if keep_empty and layout == "column missing throughout":
        # The imputer keeps the column and a zero one is put back beside it.
        for general in (False, True):
            with pytest.raises(AssertionError):
                fitted_and_transformed(X, X_new, strategy, general, monkeypatch, **params)
        return
    fast, Y_fast = fitted_and_transformed(X, X_new, strategy, False, monkeypatch, **params)
    slow, Y_slow = fitted_and_transformed(X, X_new, strategy, True, monkeypatch, **params)
    assert fast.bad_columns == slow.bad_columns
    assert vars(fast.imputer).keys() == vars(slow.imputer).keys()
    for name in ("n_features_in_", "_fit_dtype", "_fill_dtype", "indicator_"):
        assert getattr(fast.imputer, name) == getattr(slow.imputer, name)
    stats_fast, stats_slow = fast.imputer.statistics_, slow.imputer.statistics_
    # The imputer keeps object statistics and output for an object X under "most_frequent".
    dtype = object if strategy == "most_frequent" and X.dtype == object else np.float64
    assert stats_fast.dtype == stats_slow.dtype == dtype
    np.testing.assert_array_equal(stats_fast.astype(float).view(np.int64), stats_slow.astype(float).view(np.int64))
    assert type(Y_fast) is np.ndarray and Y_fast.dtype == Y_slow.dtype == dtype
    np.testing.assert_array_equal(Y_fast.astype(float).view(np.int64), Y_slow.astype(float).view(np.int64))
    assert (Y_fast.flags.c_contiguous, Y_fast.flags.f_contiguous) == \
        (Y_slow.flags.c_contiguous, Y_slow.flags.f_contiguous)


@pytest.mark.parametrize("layout", ["objects C", "float64 F"])
def test_infinite_value_is_refused_by_the_imputer(layout):
    X = LAYOUTS[layout](grid(np.random.default_rng(6)))
    n = ex.NumImputer("mean", nan).fit(X)
    X[2, 3] = np.inf
    with pytest.raises(ValueError, match="infinity"):
        n.transform(X)


# Data whose means the imputer itself must answer: infinite cells, which its
# validation refuses, and sums that np.ma.mean masks (|sum| * tiny >= count),
# overflowing or not.
EXTREMES = {
    "infinity": [[1.0, 2.0], [inf, nan], [3.0, 4.0]],
    "-infinity": [[1.0, 2.0], [-inf, nan], [3.0, 4.0]],
    "infinities of both signs": [[1.0, inf], [nan, -inf], [3.0, 4.0]],
    "overflowing sum": [[1e308, 1.0], [1e308, 2.0]],
    "overflowing negative sum": [[-1e308, 1.0], [nan, 2.0], [-1e308, 2.0]],
    "finite sum at np.ma's bound": [[2.0**1022, 1.0], [2.0**1022, 2.0]],
    "sum just below the bound": [[np.nextafter(2.0**1022, 0), 1.0], [np.nextafter(2.0**1022, 0), 2.0]],
    "one column": [[1e308]],
}


def same_outcome(a, b):
    (a, a_warnings), (b, b_warnings) = a, b
    if isinstance(a, tuple) or isinstance(b, tuple):
        return a == b and a_warnings == b_warnings
    return a.dtype == b.dtype and np.array_equal(a.view(np.int64), b.view(np.int64)) and a_warnings == b_warnings


@pytest.mark.parametrize("keep_empty", [False, True])
@pytest.mark.parametrize("layout", ["float64 C", "objects C", "float64 F"])
@pytest.mark.parametrize("name", list(EXTREMES))
def test_extreme_means_are_the_imputers(name, layout, keep_empty, monkeypatch):
    X = LAYOUTS[layout](np.array(EXTREMES[name]))
    theirs = outcome(lambda: SimpleImputer(keep_empty_features=keep_empty).fit(X).statistics_)
    results = []
    for general in (False, True):
        with monkeypatch.context() as m:
            if general:
                take_general_steps(m)
            n = ex.NumImputer("mean", nan)
            n.imputer.set_params(keep_empty_features=keep_empty)
            stats = outcome(lambda: n.fit(X).imputer.statistics_)
            results.append((stats, None if isinstance(stats[0], tuple) else outcome(lambda: n.transform(X))))
    (fast_stats, fast_Y), (slow_stats, slow_Y) = results
    assert same_outcome(fast_stats, theirs) and same_outcome(slow_stats, theirs)
    assert fast_Y is slow_Y is None or same_outcome(fast_Y, slow_Y)


@pytest.mark.filterwarnings("ignore:overflow encountered:RuntimeWarning")
@pytest.mark.parametrize("general", [False, True])
@pytest.mark.parametrize("X", [[[1e308, 1.0], [1e308, 2.0]], [[1e308]]], ids=["two columns", "one column"])
def test_a_mean_too_large_is_a_clear_error(X, general, monkeypatch):
    X = np.array(X)
    with pytest.raises(ValueError, match=r"^NumImputer: columns \[0\] held values at fit, but the imputer's statistic"):
        fitted_and_transformed(X, X, "mean", general, monkeypatch)


def test_imputer_state_and_output_settings_are_obeyed():
    X = objects(grid(np.random.default_rng(7)))
    n = ex.NumImputer("mean", nan).fit(X)
    n.imputer.statistics_ = n.imputer.statistics_ + 1.0
    expected = np.where(np.isnan(X.astype(float)), n.imputer.statistics_, X.astype(float))
    np.testing.assert_array_equal(n.transform(X), expected)
    n.imputer.set_output(transform="pandas")
    np.testing.assert_array_equal(n.transform(X), expected)
