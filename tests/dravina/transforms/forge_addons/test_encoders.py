import logging
import re
import warnings

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.dravina.transforms import forge_addons as fa
from releases import nan_string_dtype, needs_nan_string_dtype


def col(*values):
    return np.array(values, dtype=float)[:, None]


# ---- Frequency --------------------------------------------------------------


def test_frequency_counts_fit_values_and_gives_nan_for_unseen_ones():
    f = fa.Frequency()
    assert f.fit(col(3, 3, 5, np.nan)) is f
    assert f.hsh_.to_dict() == {3.0: 2, 5.0: 1} and f.hsh_.dtype == np.int64 and f.hsh_.name == 0
    seen = f.transform(col(5, 3))
    assert seen.tolist() == [1, 2] and seen.index.tolist() == [5.0, 3.0] and seen.dtype == np.int64
    unseen = f.transform(col(7, 3, np.nan))
    assert unseen.index.tolist()[:2] == [7.0, 3.0] and unseen.name == 0
    np.testing.assert_array_equal(unseen.to_numpy(), [np.nan, 2, np.nan])


def test_frequency_reads_the_first_column_by_position():
    df = pd.DataFrame({"b": ["x", "y", "x"], "a": [1, 2, 3]})
    f = fa.Frequency().fit(df)
    assert f.hsh_.name == "b" and f.hsh_.to_dict() == {"x": 2, "y": 1}
    assert f.transform(df).tolist() == [2, 1, 2]


def test_frequency_of_a_boolean_column_looks_values_up_not_a_mask():
    f = fa.Frequency().fit(np.array([[True], [True], [False]]))
    assert f.transform(np.array([[False], [True]])).tolist() == [1, 2]


def test_single_value_lookup_is_a_label_selection():
    f = fa.Frequency().fit(col(3, 3, 5))
    assert f.get_hsh(3.0) == 2
    with pytest.raises(KeyError):
        f.get_hsh(7.0)


# ---- group-by ---------------------------------------------------------------

KEYS_VALUES = np.array([[1, 2], [1, 4], [2, 7], [2, np.nan], [3, 5], [1, 9]], dtype=float)

GROUP_BY = [
    ("GroupByMean", {1.0: 5.0, 2.0: 7.0, 3.0: 5.0}),
    ("GroupByStd", {1.0: np.std([2, 4, 9], ddof=1), 2.0: np.nan, 3.0: np.nan}),
    ("GroupByMedian", {1.0: 4.0, 2.0: 7.0, 3.0: 5.0}),
    ("GroupByMin", {1.0: 2.0, 2.0: 7.0, 3.0: 5.0}),
    ("GroupByMax", {1.0: 9.0, 2.0: 7.0, 3.0: 5.0}),
]


@pytest.mark.parametrize("name, per_key", GROUP_BY)
def test_group_by_statistic_per_key(name, per_key):
    g = getattr(fa, name)()
    assert g.fit(KEYS_VALUES) is g
    assert g.aggs.index.tolist() == [1.0, 2.0, 3.0] and g.aggs.name == 1
    np.testing.assert_allclose(g.aggs.to_numpy(), list(per_key.values()))
    out = g.transform(col(3, 1, 4, np.nan))
    np.testing.assert_allclose(out.to_numpy(), [per_key[3.0], per_key[1.0], np.nan, np.nan])


def test_group_by_mean_of_the_letter_example():
    g = fa.GroupByMean().fit(np.array([[1, 2], [1, 4], [2, 7]]))
    assert g.transform(np.array([[2], [1], [1]])).tolist() == [7, 3, 3]


def test_group_by_keeps_only_the_second_column():
    X = np.column_stack([KEYS_VALUES, np.arange(6.0)])
    g = fa.GroupByMax().fit(X)
    assert g.aggs.name == 1 and g.aggs.tolist() == [9.0, 7.0, 5.0]


def test_group_by_min_keeps_the_value_type():
    df = pd.DataFrame({"k": ["a", "b", "a"], "v": [3, 1, 2]})
    out = fa.GroupByMin().fit(df).transform(df)
    assert out.dtype == np.int64 and out.tolist() == [2, 1, 2]


def test_failed_group_by_fit_logs_the_labels_and_keeps_the_last_table(pkg_log):
    g = fa.GroupByMean().fit(KEYS_VALUES)
    before = g.aggs
    with pytest.raises(IndexError):
        g.fit(col(1, 2))
    assert g.aggs is before
    assert [(r.levelno, r.getMessage()) for r in pkg_log.records] == [
        (logging.DEBUG, "RangeIndex(start=0, stop=1, step=1)")]


# ---- NXOR and Pair ----------------------------------------------------------


def test_nxor_multiplies_deviations_from_fit_means():
    n = fa.NXOR()
    assert n.fit(np.array([[1, 10], [3, 30]])) is n
    assert (n.m1, n.m2) == (2.0, 20.0)
    assert n.transform(np.array([[1, 10], [3, 30], [2, 25]])).tolist() == [10.0, 10.0, 0.0]


@pytest.mark.parametrize("X, kind", [(np.arange(3.0), IndexError), (np.ones((3, 1)), IndexError)])
def test_nxor_needs_two_columns(X, kind):
    with pytest.raises(kind):
        fa.NXOR().fit(X)


def test_nxor_mean_with_a_gap_is_nan():
    n = fa.NXOR().fit(np.array([[1, np.nan], [3, 30]]))
    assert np.isnan(n.m2) and np.isnan(n.transform(np.ones((1, 2)))).all()


def test_pair_cannot_be_built():
    with pytest.raises(ValueError, match="^Class def not complete$"):
        fa.Pair()
    p = object.__new__(fa.Pair)
    df = pd.DataFrame({"a": [1], "b": [2]})
    assert p.fit(df) is p
    with pytest.raises(AttributeError, match="hsh_"):
        p.transform(df)


# ---- clustering and anomaly -------------------------------------------------


def groups(n=12):
    rng = np.random.default_rng(3)
    return np.vstack([rng.normal(0, 0.01, (n, 2)), rng.normal(1, 0.01, (n, 2))])


def test_dbscan_gives_each_dense_group_its_label():
    X = groups()
    c = fa.ClusterDBSCAN()
    assert c.fit(X) is c
    assert c.knn.n_neighbors == 7 and c.scaler.n_features_in_ == 2
    out = c.transform(X)
    assert out.shape == (24, 1) and out.dtype.kind == "i"
    first, second = set(out[:12, 0]), set(out[12:, 0])
    assert len(first) == len(second) == 1 and first != second and min(first | second) >= 0
    assert c.transform(X[:1]).shape == (1, 1)


def test_dbscan_all_noise_gives_minus_one_everywhere():
    X = np.arange(20.0).reshape(10, 2) ** 2
    assert fa.ClusterDBSCAN().fit(X).transform(X).ravel().tolist() == [-1] * 10


def test_isolation_forest_is_seeded_and_flags_plus_minus_one():
    X = np.vstack([groups(), [[50, -50]]])
    a = fa.IsolationForestAnomaly().fit(X).transform(X)
    b = fa.IsolationForestAnomaly().fit(X).transform(X)
    assert a.shape == (25, 1) and np.array_equal(a, b)
    assert set(a.ravel()) <= {1, -1} and a[-1, 0] == -1
    assert fa.IsolationForestAnomaly().fit(X).isoforest.random_state == 0


def test_model_errors_pass_through():
    c = fa.ClusterDBSCAN().fit(groups())
    with pytest.raises(ValueError, match="features"):
        c.transform(np.ones((2, 3)))


# ---- ImputerWrapper and ToValues --------------------------------------------


def test_imputer_wrapper_restores_labels_dtypes_and_index():
    fit_frame = pd.DataFrame({"a": [1, 2, 3], "b": [1.0, 2.0, 6.0]})
    w = fa.ImputerWrapper()
    assert w.fit(fit_frame, None) is w
    new = pd.DataFrame({"a": [4.0, 5.0, 6.0], "b": [np.nan, 1.0, 2.0]}, index=[10, 20, 30])
    out = w.transform(new)
    assert list(out.columns) == ["a", "b"] and out.dtypes.tolist() == [np.int64, np.float64]
    assert out.index.tolist() == [10, 20, 30]
    assert out["b"].tolist() == [3.0, 1.0, 2.0] and out["a"].tolist() == [4, 5, 6]


def test_imputer_wrapper_identity_and_errors():
    a, b = fa.ImputerWrapper(), fa.ImputerWrapper()
    assert a.name == "Imputer" and a.uid == a.long_name and a.uid != b.uid
    assert re.fullmatch(r"TA2-Imputer_[0-9a-f-]{36}", a.uid)
    with pytest.raises(TypeError):
        a.fit(pd.DataFrame({"a": [1.0]}))
    with pytest.raises(Exception, match="not fitted"):
        a.transform(pd.DataFrame({"a": [1.0]}))


def test_to_values():
    t = fa.ToValues()
    assert isinstance(t, fa.DravinaTransformer) and t.get_params() == {}
    assert t.name == t.long_name == t.uid and re.fullmatch(r"TV-_[0-9a-f-]{36}", t.uid)
    assert t.uid != fa.ToValues().uid
    assert isinstance(t.rng, np.random.Generator)
    df = pd.DataFrame({"a": [1, 2]})
    with pytest.raises(TypeError):
        t.fit(df)
    assert t.fit(df, None) is t
    values = t.transform(df)
    assert isinstance(values, np.ndarray) and values.tolist() == [[1], [2]]
    with pytest.raises(AttributeError):
        t.transform([1, 2])
    with pytest.raises(NotImplementedError, match="set_params not implemented yet"):
        t.set_params()


# ---- native number tables against the pandas steps ---------------------------

NUMBER_KEYS = {
    "floats with gaps": np.array([2.5, np.nan, -1.0, 2.5, 7.0, np.nan, -1.0]),
    "negative zero first": np.array([-0.0, 0.0, 1.0, -0.0]),
    "zero first": np.array([0.0, -0.0, 1.0]),
    "int64": np.array([5, -3, 5, 2**62, -3], dtype=np.int64),
    "all missing": np.array([np.nan, np.nan]),
    "empty": np.array([], dtype=float),
    "int32 (pandas path)": np.array([1, 2, 1], dtype=np.int32),
    "big-endian (pandas path)": np.array([1.0, 2.0, 1.0], dtype=">f8"),
}


@pytest.mark.parametrize("keys", NUMBER_KEYS.values(), ids=NUMBER_KEYS.keys())
def test_frequency_table_equals_the_grouped_count(keys):
    X = np.column_stack([keys, np.zeros_like(keys)])
    expected = pd.DataFrame(X).groupby([0])[0].count()
    got = fa.Frequency().fit(X).hsh_
    pd.testing.assert_series_equal(got, expected, check_index_type=True)
    assert np.signbit(got.index.to_numpy(dtype=float)).tolist() == np.signbit(
        expected.index.to_numpy(dtype=float)).tolist()


NAN_STRINGS = nan_string_dtype()
LOOKUPS = {
    "float keys, some unseen": (pd.Series([1, 2], index=pd.Index([0.0, 1.5], name=0), name=0),
                                pd.Series([1.5, -0.0, 9.0, np.nan], name=0)),
    "float keys, all seen": (pd.Series([1, 2], index=pd.Index([0.0, 1.5], name=0), name=0),
                             pd.Series([1.5, 0.0], name="k", index=[5, 6])),
    "same values as the table index": (pd.Series([3.0, 4.0], index=pd.Index([1.0, 2.0], name="a"), name="v"),
                                       pd.Series([1.0, 2.0], name="a")),
    "int keys, float values": (pd.Series([0.5, np.nan], index=pd.Index([3, 4]), name=1),
                               pd.Series([4, 3, 8])),
    "int keys, int values unseen": (pd.Series([7, 8], index=pd.Index([3, 4]), name=1), pd.Series([4, 9])),
    "table with NaN key (pandas path)": (pd.Series([1, 2], index=pd.Index([np.nan, 1.0])), pd.Series([np.nan, 1.0])),
    "float keys, int column (pandas path)": (pd.Series([1, 2], index=pd.Index([1.0, 2.0])), pd.Series([1, 5])),
    "empty column": (pd.Series([1], index=pd.Index([1.0])), pd.Series([], dtype=float)),
    "float keys in and beyond small whole numbers": (
        pd.Series([1.0, 2.0, 3.0, 4.0], index=pd.Index([0.0, 2.5, 2.0**20, 5.0])),
        pd.Series([2.0**20, 2.5, 5.0, 7.0, 1e9, -0.0, 2.0**20 - 1])),
    "int keys in and beyond small whole numbers": (pd.Series([1, 2, 3], index=pd.Index([3, 2**20, -4])),
                                                  pd.Series([2**20, -4, 3, 5, 2**20 - 1])),
    # pandas 3 gives texts its string dtype, which has no numpy byte order
    "string keys (pandas path)": pytest.param(pd.Series([2, 1], index=pd.Index(["x", "y"], dtype=NAN_STRINGS)),
                                              pd.Series(["y", "z", "x"], dtype=NAN_STRINGS),
                                              marks=needs_nan_string_dtype),
    "string column, float keys (pandas path)": pytest.param(pd.Series([1], index=pd.Index([1.0])),
                                                            pd.Series(["1.0"], dtype=NAN_STRINGS),
                                                            marks=needs_nan_string_dtype),
    "nullable int column (pandas path)": (pd.Series([7, 8], index=pd.Index([3, 4])), pd.Series([4, 9], dtype="Int64")),
    "nullable int values (pandas path)": (pd.Series([7, 8], index=pd.Index([3, 4]), dtype="Int64"), pd.Series([4, 9])),
    "categorical column (pandas path)": (pd.Series([7, 8], index=pd.Index([3, 4])),
                                         pd.Series([4, 3], dtype="category")),
}


@pytest.mark.parametrize("table, x", LOOKUPS.values(), ids=LOOKUPS.keys())
def test_lookup_equals_reindex(table, x):
    f = fa.Frequency()
    f.hsh_ = table
    got, expected = f.get_hsh(x), table.reindex(x)
    pd.testing.assert_series_equal(got, expected, check_index_type=True)


def test_lookup_hands_table_attrs_on():
    table = pd.Series([1, 2], index=pd.Index([1.0, 2.0]))
    table.attrs["origin"] = "fit"
    g = fa.GroupByMean()
    g.aggs = table
    assert g.get_val(pd.Series([2.0])).attrs == {"origin": "fit"}


def _mean_table(rng, sort=False, gaps=True):
    # Many small values per key: plain, pairwise and compensated summation
    # round differently here, so a mean computed otherwise than pandas shows.
    keys = rng.integers(0, 7, 5000).astype(float)
    if sort:
        keys.sort()
    if gaps:
        keys[::13] = np.nan
    values = rng.random(5000) * 10.0 ** rng.integers(-8, 9, 5000)
    if gaps:
        values[::11] = np.nan
    return np.column_stack([keys, values])


def _put(X, rows, column, value):
    X = X.copy()
    X[rows, column] = value
    return X


GROUP_MEANS = {
    "compensated sums": _mean_table(np.random.default_rng(5)),
    # pandas 3.1 sums ascending keys without a NaN value by numpy's reduceat
    "sorted keys": _mean_table(np.random.default_rng(6), sort=True, gaps=False),
    "sorted keys after missing ones": _put(_mean_table(np.random.default_rng(7), sort=True, gaps=False),
                                           slice(0, 40), 0, np.nan),
    "sorted keys, one missing value": _put(_mean_table(np.random.default_rng(8), sort=True, gaps=False), 4000, 1,
                                           np.nan),
    "sorted keys, a missing key after the first": _put(_mean_table(np.random.default_rng(9), sort=True, gaps=False),
                                                       10, 0, np.nan),
    "a sum past the largest float": np.array([[0, 1e308], [0, 1e308], [0, -1e308]]),
    "the same unsorted": np.array([[0, 1e308], [1, 1.0], [0, 1e308], [0, -1e308]]),
    "only negative zeros": np.array([[0.0, -0.0], [1.0, -0.0], [1.0, -0.0], [2.0, -0.0], [2.0, -0.0], [2.0, -0.0]]),
    "only negative zeros, unsorted": np.array([[1.0, -0.0], [0.0, -0.0], [1.0, -0.0]]),
    "only negative zeros after a missing key": np.array([[np.nan, 1.0], [0.0, -0.0], [0.0, -0.0]]),
    "zeros of both signs, sorted": np.array([[-0.0, -0.0], [0.0, 0.0], [-0.0, -0.0], [1.0, 0.0], [1.0, -0.0]]),
    "tenths": np.column_stack([np.ones(10), np.full(10, 0.1)]),
    "infinities and cancelling magnitudes": np.array(
        [[1.0, np.inf], [1.0, 1.0], [2.0, 1e16], [2.0, 1.0], [2.0, -1e16], [3.0, -np.inf], [3.0, np.inf],
         [-0.0, 4.0], [0.0, 5.0], [np.nan, 6.0]]),
    "a key without values": np.array([[1.0, np.nan], [2.0, 3.0], [1.0, np.nan]]),
    "keys in and beyond small whole numbers": np.column_stack(
        [[3.0, 2.5, 1e7, -1.0, 3.0, 2.0**20, 2.0**20 - 1, -0.0, 0.0, 1e7], np.arange(10.0)]),
    "all keys missing (pandas path)": np.array([[np.nan, 1.0], [np.nan, 2.0]]),
    "int64 (pandas path)": np.array([[1, 2], [1, 5], [3, 4]], dtype=np.int64),
    "three columns (pandas path)": np.array([[1.0, 2.0, 3.0], [1.0, 4.0, 5.0]]),
    "float32 (pandas path)": np.array([[1.0, 2.0], [1.0, 3.0]], dtype=np.float32),
}


def assert_same_bits(got, expected):
    pd.testing.assert_series_equal(got, expected, check_index_type=True, check_exact=True)
    # equal also in the sign of a zero and the payload of a NaN
    assert got.index.to_numpy().tobytes() == expected.index.to_numpy().tobytes()
    assert got.to_numpy().tobytes() == expected.to_numpy().tobytes()


@pytest.mark.parametrize("X", GROUP_MEANS.values(), ids=GROUP_MEANS.keys())
def test_group_by_mean_table_equals_the_grouped_mean(X):
    expected = pd.DataFrame(X).groupby(0).mean()[1]
    assert_same_bits(fa.GroupByMean().fit(X).aggs, expected)


class Sub(np.ndarray):
    pass


def test_group_by_mean_warns_and_fails_as_pandas_does(pkg_log):
    # A sorted group holding both infinities: numpy's sum on pandas 3.1 warns.
    X = np.array([[0.0, np.inf], [0.0, -np.inf], [1.0, 2.0]])
    runs = []
    for given in (X, X.view(Sub)):  # a subclass takes the pandas path
        with warnings.catch_warnings(record=True) as seen:
            warnings.simplefilter("always")
            aggs = fa.GroupByMean().fit(given).aggs
            said = [(w.category, str(w.message)) for w in seen]
            assert_same_bits(aggs, pd.DataFrame(X).groupby(0).mean()[1])
        pkg_log.clear()
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            try:
                fa.GroupByMean().fit(given)
                raised = None
            except RuntimeWarning as e:
                raised = str(e)
        runs.append((said, raised, [r.getMessage() for r in pkg_log.records]))
    assert runs[0] == runs[1]
