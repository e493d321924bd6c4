import math

import numpy as np
import pytest
from sklearn.base import clone

import quarvel_libs.utils.array_kit as array_kit
import quarvel_libs.transformers.exportable as ex

nan = np.nan


def obj(rows):
    return np.array(rows, dtype=object)


def same_cells(Y, expected):
    """Cell-by-cell equality where NaN equals NaN."""
    assert Y.shape == np.shape(expected)
    for got, want in zip(Y.ravel().tolist(), obj(expected).ravel().tolist()):
        if isinstance(want, float) and math.isnan(want):
            assert isinstance(got, float) and math.isnan(got)
        else:
            assert type(got) is type(want) and got == want


# ---- NumpyReplaceMissingValues --------------------------------------------

def test_replace_missing_attributes():
    r = ex.NumpyReplaceMissingValues(None, None)
    assert list(vars(r)) == ["missing_values", "filling_values"]
    assert r.missing_values == [] and r.filling_values is np.nan
    assert r.get_params() == {"missing_values": [], "filling_values": np.nan}
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'missing_values'"):
        ex.NumpyReplaceMissingValues()


@pytest.mark.parametrize("missing, filling, X, expected", [
    (["?", nan], nan, obj([["a", "?"], [None, "b"]]), [["a", nan], [nan, "b"]]),
    ([["?"], [-1]], nan, obj([["?", -1], ["x", 2]]), [[nan, nan], ["x", 2]]),
    ([-1], 0, np.array([[1.0, -1.0]]), [[1.0, 0]]),
    (["?"], None, obj([["?", "a"]]), [[nan, "a"]]),
])
def test_replace_missing_fills_found_cells(missing, filling, X, expected):
    before = X.copy()
    r = ex.NumpyReplaceMissingValues(missing, filling)
    Y = r.fit(X).transform(X)
    assert Y is not X and Y.dtype == object
    same_cells(Y, expected)
    np.testing.assert_array_equal(X, before)


@pytest.mark.parametrize("missing", [None, []])
def test_replace_missing_without_markers_returns_input(missing):
    X = obj([["a", "?"]])
    assert ex.NumpyReplaceMissingValues(missing).transform(X) is X


def test_replace_missing_errors():
    with pytest.raises(IndexError):
        ex.NumpyReplaceMissingValues([["?"]]).transform(obj([["?", "a"]]))
    r = ex.NumpyReplaceMissingValues(["?"]).fit(obj([["?", "a"]]))
    with pytest.raises(ValueError, match="X has 3 features"):
        r.transform(obj([["?", "a", "b"]]))
    with pytest.raises(AssertionError):
        r.transform(obj(["?", "a"]))


# ---- NumpyReplaceUnknownValues: construction and transform ----------------

def test_replace_unknown_attributes():
    r = ex.NumpyReplaceUnknownValues()
    assert list(vars(r)) == ["missing_values_reference_list", "known_values_list", "filling_values",
                             "filling_values_list"]
    assert r.missing_values_reference_list is array_kit.global_missing_values_reference_list
    assert r.known_values_list == [] and r.filling_values is np.nan and r.filling_values_list == []
    mine = []
    assert ex.NumpyReplaceUnknownValues(mine).known_values_list is mine


@pytest.mark.parametrize("known, X, expected", [
    ([["a"], []], obj([["a", 5], ["b", 6]]), [["a", nan], [nan, nan]]),
    (["a", 1], obj([["a", 1], [1.0, "b"]]), [["a", 1], [1.0, nan]]),
    ((["a"], [5]), obj([["a", 5], ["b", 6]]), [["a", 5], [nan, nan]]),
])
def test_replace_unknown_with_given_known_values(known, X, expected):
    r = ex.NumpyReplaceUnknownValues(known)
    Y = r.fit(X).transform(X)
    assert r.known_values_list is known  # nothing learned over a given list
    same_cells(Y, expected)


@pytest.mark.parametrize("known", [[], ()])
def test_replace_unknown_with_nothing_known_returns_input(known):
    X = obj([["a", 5]])
    assert ex.NumpyReplaceUnknownValues(known).transform(X) is X


def test_replace_unknown_width_errors():
    r = ex.NumpyReplaceUnknownValues([["a"], ["b"]])
    with pytest.raises(IndexError):
        r.transform(obj([["a", "b", "c"]]))
    r.fit(obj([["a", "b"]]))
    with pytest.raises(ValueError, match="X has 3 features"):
        r.transform(obj([["a", "b", "c"]]))


def test_replacer_messages(switches, debug_records):
    switches("debug")
    X = obj([["a", 1], ["b", 2]])
    ex.NumpyReplaceUnknownValues([["a"], [1]]).fit(X).transform(X)
    ex.NumpyReplaceMissingValues(["a"]).fit(X).transform(X)
    assert debug_records() == [
        "NumpyReplaceUnknownValues: Starting transform(2x2)", "NumpyReplaceUnknownValues: Ending transform(2x2)\n",
        "NumpyReplaceMissingValues: Starting transform(2x2)", "NumpyReplaceMissingValues: Ending transform(2x2)",
    ]


# ---- NumpyReplaceUnknownValues: learning -----------------------------------

def test_replace_unknown_learns_each_column():
    r = ex.NumpyReplaceUnknownValues()
    known = r.known_values_list
    assert r.fit(obj([["a", 1], ["b", 2], ["a", 3]])) is r
    assert r.known_values_list is known and known == [["a", "b"], [1, 2, 3]]
    assert [type(v) for v in known[1]] == [int, int, int]
    same_cells(r.transform(obj([["c", 2], ["a", 4]])), [[nan, 2], ["a", nan]])


@pytest.mark.parametrize("filling, expected", [(None, [nan, nan, nan, "x"]), ("UNK", ["UNK", "UNK", "UNK", "x"])])
def test_replace_unknown_markers_are_never_known(filling, expected):
    r = ex.NumpyReplaceUnknownValues(filling_values=filling).fit(obj([["x"], ["?"], ["y"], [nan]]))
    assert r.known_values_list == [["x", "y"]]
    same_cells(r.transform(obj([["?"], [nan], ["z"], ["x"]])), [[v] for v in expected])


def test_replace_unknown_learns_compressed_labels():
    r = ex.NumpyReplaceUnknownValues().fit(obj([["New York"], ["Paris"]]))
    assert r.known_values_list == [["NewYork", "Paris"]]
    same_cells(r.transform(obj([["New York"], ["NewYork"], ["Paris"]])), [[nan], ["NewYork"], ["Paris"]])


@pytest.mark.parametrize("X, n_lists", [(obj([["a", 1, 2.5]]), 3), (np.empty((0, 2), dtype=object), 0)])
def test_replace_unknown_learns_one_list_per_column(X, n_lists):
    r = ex.NumpyReplaceUnknownValues().fit(X)
    assert len(r.known_values_list) == n_lists


def test_replace_unknown_learns_once_until_reset():
    r = ex.NumpyReplaceUnknownValues().fit(obj([["a"]]))
    r.fit(obj([["b"], ["c"]]))
    assert r.known_values_list == [["a"]]
    r.set_params(known_values_list=[]).fit(obj([["b"], ["c"]]))
    assert r.known_values_list == [["b", "c"]]
    copy = clone(r)  # starts learned and learns nothing
    assert copy.fit(obj([["z"]])).known_values_list == [["b", "c"]]


def test_replace_unknown_shared_list_is_filled_once():
    shared = []
    first, second = ex.NumpyReplaceUnknownValues(shared), ex.NumpyReplaceUnknownValues(shared)
    first.fit(obj([["a"]]))
    second.fit(obj([["b"]]))
    assert shared == [["a"]] and second.known_values_list is shared


def test_replace_unknown_hands_over_arguments(monkeypatch):
    calls = []

    def spy(X, cat_indices, missing_values_list, categories_list2=None):
        calls.append((X, cat_indices, missing_values_list, categories_list2))
        categories_list2.extend([["k"]] * len(cat_indices))
        return categories_list2

    monkeypatch.setattr(array_kit, "numpy_get_categories", spy)
    markers = ["?"]
    X = obj([["a", 1]])
    ex.NumpyReplaceUnknownValues(missing_values_reference_list=markers).fit(X)
    ex.NumpyReplaceUnknownValues().fit(np.empty((0, 3), dtype=object))
    (X1, idx1, m1, cat1), (_, idx2, m2, _) = calls
    assert X1 is X and idx1 == range(2) and m1 is markers and cat1 == [["k"], ["k"]]
    assert idx2 == range(0)
    # the shared default tuple goes out as a private list with its very items
    shared = array_kit.global_missing_values_reference_list
    assert type(m2) is list and m2 == list(shared) and m2[3] is shared[3]


def test_replace_unknown_learns_all_or_nothing(monkeypatch):
    def fails_at_second_column(X, cat_indices, missing_values_list, categories_list2=None):
        categories_list2.append(["a"])
        raise RuntimeError("column 1")

    monkeypatch.setattr(array_kit, "numpy_get_categories", fails_at_second_column)
    r = ex.NumpyReplaceUnknownValues()
    with pytest.raises(RuntimeError, match="column 1"):
        r.fit(obj([["a", "b"]]))
    assert r.known_values_list == []  # still unlearned: the next fit learns


def test_replace_unknown_discovered_marker_leaves_shared_tuple_alone():
    shared = array_kit.global_missing_values_reference_list
    X = obj([["1"], ["2"], ["_"]])
    r = ex.NumpyReplaceUnknownValues().fit(X)  # the underscore is discovered as a marker
    assert len(r.known_values_list) == 1
    assert r.missing_values_reference_list is shared and shared == ("?", "", "-", shared[3]) and len(shared) == 4
    mine = ["?"]
    ex.NumpyReplaceUnknownValues(missing_values_reference_list=mine).fit(X)
    assert mine == ["?", "_"]  # a caller's list grows as before
