import decimal
import logging

import numpy as np
import pandas as pd
import pytest

import quarvel_libs.utils.array_kit as ak
from reference_models import isin as reference_isin
from reference_models import missing_indicator

NAN = np.nan
DEFAULT = ak.global_missing_values_reference_list


MIXED = np.array(["a", None, NAN, "?", -1, "-1", 1.0, True, float("nan"), "", pd.NaT, decimal.Decimal("NaN"),
                  np.float64("nan"), 0, "-", -0.0, 2 ** 60, 2 ** 60 + 1, 2.0 ** 60, 2 ** 53 + 1, False, "a",
                  "é", "\U0001f600", "??", "?" * 70, "?" * 69 + "!", "11", "e\u0301"], dtype=object)
REFERENCES = [
    ["?", NAN], ["?", -1, NAN], [None], [NAN, None], ["?", 1], [1, NAN], (), [], DEFAULT, {"?", NAN}, ("-", 0),
    frozenset(["a"]), [pd.NaT, "a"], ["?", decimal.Decimal("NaN")], [0.0], (-0.0, "a"), [2 ** 60, NAN],
    [2 ** 53 + 1], [2.0 ** 53], (True,), list(range(20)) + [NAN], [float(k) for k in range(-3, 30)], [NAN, "a", 0],
    # texts by content: same lengths, wider kinds, past 63 characters, more texts than are compared one by one
    ["é", "\U0001f600", "!"], ["?" * 70, "e"], [str(k) for k in range(12)] + ["?"],
]
@pytest.mark.parametrize("refs", REFERENCES, ids=repr)
def test_isin_matches_the_membership_rule(refs):
    np.testing.assert_array_equal(ak.numpy_isin(MIXED, refs), reference_isin(MIXED, refs))


def column_by_column(X, filling_value, refs, invert_flag):
    """The replacement steps, one column at a time."""
    per_column = isinstance(refs[0], list)
    Y = np.empty(X.shape, dtype=object)
    for j in range(X.shape[1]):
        mask = ak.numpy_isin(X[:, j], refs[j] if per_column else refs)
        if invert_flag:
            mask = ~mask
        Y[:, j] = ak.numpy_putmask(X[:, j], mask, filling_value) if mask.any() else X[:, j]
    return Y


@pytest.mark.parametrize("invert_flag", [False, True])
@pytest.mark.parametrize("refs", [["?", NAN], DEFAULT, [[1, NAN], ["a", 0.0]], [["?"], (-1, "-")], [[], [NAN]]],
                         ids=repr)
@pytest.mark.parametrize("tail", [[], [decimal.Decimal(1), pd.NaT]], ids=["plain", "other entries"])
def test_replace_values_two_dimensional_matches_each_column(refs, invert_flag, tail):
    X = np.array(list(zip(MIXED, MIXED[::-1])) + [(v, v) for v in tail], dtype=object)
    filling = -1
    Y = ak.numpy_replace_values(X, filling, refs, invert_flag)
    expected = column_by_column(X, filling, refs, invert_flag)
    assert Y.dtype == object and Y.shape == X.shape
    assert all(a is b for a, b in zip(Y.ravel(), expected.ravel()))


class Text(str):
    pass


PLAIN_CELLS = ["?", "", "-", "a", "é", "\U0001f600", "?" * 70, "-1", "11", "label_12", None, NAN, float("nan"), 1, 1.0,
               -1, -1.0, True, False, 0, -0.0, 2 ** 60, 2 ** 53 + 1, 2.0 ** 60, 7.5]


def plain_table(columns, rows=150, extra=()):
    """Rows past one block of the one-pass scan, cells drawn from PLAIN_CELLS (and extra)."""
    pool = PLAIN_CELLS + list(extra)
    picks = np.random.default_rng(5).integers(0, len(pool), size=rows * columns)
    return object_column([pool[k] for k in picks], (rows, columns))


REPLACE_LAYOUTS = {
    "C order": lambda: plain_table(4),
    "F order": lambda: np.asfortranarray(plain_table(4)),
    "reversed rows": lambda: plain_table(3)[::-1],
    "every other column": lambda: plain_table(6)[:, ::2],
    "transposed": lambda: plain_table(70, rows=3).T,
    "one row": lambda: plain_table(5, rows=1),
    "one column": lambda: plain_table(1),
    "str subclass cells": lambda: plain_table(3, extra=[Text("?"), Text("b")]),
    "other cells": lambda: plain_table(3, extra=[decimal.Decimal(1), pd.NaT, np.float64("nan"), np.str_("?")]),
}
REPLACE_MARKERS = [
    ["?", "", "-"], DEFAULT, ["?", NAN], ["é", "\U0001f600", "?" * 70], [str(k) for k in range(12)] + ["-1"],
    [-1, "-1"], ["a", None], [NAN], (None, 1), [True], [2 ** 60, NAN], [Text("?")], [np.float64(7.5)], ("?",),
]


@pytest.mark.parametrize("invert_flag", [False, True])
@pytest.mark.parametrize("refs", REPLACE_MARKERS, ids=repr)
@pytest.mark.parametrize("layout", REPLACE_LAYOUTS)
def test_replace_values_in_one_pass_equals_the_column_steps(layout, refs, invert_flag):
    X = REPLACE_LAYOUTS[layout]()
    before = list(X.ravel())
    for filling in (NAN, -1, None):
        Y = ak.numpy_replace_values(X, filling, refs, invert_flag)
        expected = column_by_column(X, filling, refs, invert_flag)
        assert type(Y) is np.ndarray and Y.dtype == object and Y.shape == X.shape and Y.flags.c_contiguous
        assert all(a is b for a, b in zip(Y.ravel(), expected.ravel()))
    assert all(a is b for a, b in zip(X.ravel(), before))


def test_replace_values_per_column_markers_in_one_pass():
    X = np.asfortranarray(plain_table(3))
    refs = [["?", ""], [NAN, "-"], [1, "a"]]
    Y = ak.numpy_replace_values(X, NAN, refs)
    assert all(a is b for a, b in zip(Y.ravel(), column_by_column(X, NAN, refs, False).ravel()))


class AlternatingFlag:
    """An invert_flag whose truth flips at each reading."""

    def __init__(self):
        self.calls = 0

    def __bool__(self):
        self.calls += 1
        return self.calls % 2 == 0


@pytest.mark.parametrize("refs", [["?", NAN], [["?"], [NAN, "-"], [1, "a"]]], ids=["shared", "per column"])
def test_replace_values_reads_invert_flag_at_each_column(refs):
    X = plain_table(3)
    flag, expected_flag = AlternatingFlag(), AlternatingFlag()
    Y = ak.numpy_replace_values(X, -1, refs, flag)
    expected = column_by_column(X, -1, refs, expected_flag)
    assert flag.calls == expected_flag.calls == 3
    assert all(a is b for a, b in zip(Y.ravel(), expected.ravel()))


def test_isin_null_reference_matches_every_null():
    X = np.array(["a", None, NAN, "?"], dtype=object)
    assert ak.numpy_isin(X, ["?", NAN]).tolist() == [False, True, True, True]


def test_isin_mixed_markers_keep_their_types():
    # numpy's array conversion of the markers would have made -1 the text "-1"
    X = np.array([-1, "-1", "?", None, 5], dtype=object)
    assert ak.numpy_isin(X, ["?", -1, NAN]).tolist() == [True, False, True, True, False]


def test_isin_numbers_and_null_match_by_value():
    X = np.array([1, 1.0, True, "1", 2], dtype=object)
    assert ak.numpy_isin(X, [1, NAN]).tolist() == [True, True, True, False, False]


def test_isin_tuple_matches_nan_only_by_identity():
    X = np.array([NAN, float("nan"), None, "?", ""], dtype=object)
    assert ak.numpy_isin(X, DEFAULT).tolist() == [True, False, False, True, True]


def test_isin_only_null_references_is_isnull():
    X = np.array([None, 1, NAN, "x", pd.NaT], dtype=object)
    mask = ak.numpy_isin(X, [NAN])
    np.testing.assert_array_equal(mask, pd.isnull(X))


@pytest.mark.parametrize("X, shape", [
    (np.array([["a"], ["?"], ["b"]], dtype=object), (3,)),
    (np.array([["a", "?"], ["?", "b"]], dtype=object), (2, 2)),
])
def test_isin_mask_shape(X, shape):
    mask = ak.numpy_isin(X, ["?"])
    assert mask.dtype == bool and mask.shape == shape
    np.testing.assert_array_equal(mask, reference_isin(X, ["?"]))


@pytest.mark.parametrize("X, refs, expected", [
    (np.array([1.0, NAN, 2.0]), [NAN, 2], [False, True, True]),
    (np.array([1.0, NAN, 2.0]), DEFAULT, [False, False, False]),
    (np.array([1, 2, 3]), (2, "?"), [False, True, False]),
    (np.array(["a", "?", "b"]), DEFAULT, [False, True, False]),
    (np.array([True, False]), [1.0], [True, False]),
    (["a", None, "?"], ["?", NAN], [False, True, True]),
])
def test_isin_typed_arrays_and_lists(X, refs, expected):
    assert ak.numpy_isin(X, refs).tolist() == expected


def test_isin_unhashable_reference():
    with pytest.raises(TypeError, match="unhashable"):
        ak.numpy_isin(np.array(["a"], dtype=object), ["a", ["b"]])


def test_isin_unhashable_entry():
    X = np.empty(2, dtype=object)
    X[0], X[1] = "a", ["b"]
    with pytest.raises(TypeError, match="unhashable"):
        ak.numpy_isin(X, ["a"])


def test_isin_empty_column_raises():
    with pytest.raises(IndexError):
        ak.numpy_isin(np.array([], dtype=object), ["?"])


@pytest.mark.parametrize("refs, records", [(["?"], 2), ([NAN], 2), (["?", NAN], 4)])
def test_isin_debug_records(pkg_log, refs, records):
    ak.numpy_isin(np.array(["a", "?"], dtype=object), refs, debug=True)
    texts = [r.getMessage() for r in pkg_log.records]
    assert len(texts) == records and all(r.levelno == logging.DEBUG for r in pkg_log.records)
    assert texts[0] == "Starting numpy_isin(): Starting\n X column: ['a' '?']\n"
    assert texts[-1].startswith("Ending numpy_isin(): Ending, elapsed time (s)")
    float(texts[-1].rsplit(")", 1)[1])
    if records == 4:
        assert texts[1] == "['a' '?']" and texts[2] == "{'?'}"


def test_isin_quiet_without_debug(pkg_log):
    ak.numpy_isin(np.array(["a", "?"], dtype=object), ["?", NAN])
    assert pkg_log.records == []


def test_indicator_mask_membership():
    mask = ak.indicator_mask({1}, np.array([1, 2.0, True], dtype=object))
    assert mask.dtype == bool and mask.tolist() == [True, False, True]
    assert ak.indicator_mask({frozenset({1})}, np.array([{1}, {2}], dtype=object)).tolist() == [True, False]


@pytest.mark.parametrize("reference_set, name", [(frozenset({1}), "frozenset"), ([1], "list"),
                                                 (type("SubSet", (set,), {})(), "SubSet")])
def test_indicator_mask_wants_exactly_a_set(reference_set, name):
    with pytest.raises(TypeError, match=rf"^Argument 'reference_set' has incorrect type \(expected set, got {name}\)$"):
        ak.indicator_mask(reference_set, np.array([1]))


def test_indicator_mask_none_set():
    assert ak.indicator_mask(None, np.array([], dtype=object)).shape == (0,)
    with pytest.raises(TypeError, match="^'NoneType' object is not iterable$"):
        ak.indicator_mask(None, np.array([1], dtype=object))


def test_indicator_mask_unhashable_entry():
    with pytest.raises(TypeError, match="unhashable"):
        ak.indicator_mask({1}, np.array([[1], 2], dtype=object))


@pytest.fixture
def column():
    return np.array(["a", "?", None, "-"], dtype=object)


def test_missing_indicator_finds_markers_in_list_order(column):
    cumulative, masks, found = ak.numpy_compute_missing_indicator(column, DEFAULT)
    assert cumulative.tolist() == [False, True, True, True]
    assert [m.tolist() for m in masks] == [[False, True, False, False], [False, False, False, True],
                                           [False, False, True, False]]
    assert found == ["?", "-", NAN] and found[2] is NAN


def test_missing_indicator_stops_at_first_marker(column):
    cumulative, masks, found = ak.numpy_compute_missing_indicator(column, DEFAULT, stop_at_one_missing_value_flag=True)
    assert found == ["?"] and len(masks) == 1
    assert cumulative is masks[0]


@pytest.mark.parametrize("X", [np.array(["a", "b", "c"], dtype=object), np.zeros((3, 3), dtype=object)])
def test_missing_indicator_without_markers(X):
    cumulative, masks, found = ak.numpy_compute_missing_indicator(X, ["?"])
    assert cumulative.shape == (3,) and not cumulative.any()
    assert masks == [False, False, False] and all(type(m) is np.bool_ for m in masks)
    assert found == []


def test_missing_indicator_needs_an_iterable(column):
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        ak.numpy_compute_missing_indicator(column, None)


def test_missing_indicator_debug_records(pkg_log, column):
    ak.numpy_compute_missing_indicator(column, ["?", "x"], debug=True)
    texts = [r.getMessage() for r in pkg_log.records]
    assert texts[0] == "numpy_compute_missing_indicator(): Column: ['a' '?' None '-']\n\n"
    assert texts[1] == "\n\nnumpy_compute_missing_indicator():Checking for missing_value=?"
    assert texts[2].startswith("numpy_compute_missing_indicator():missing_value=? found: True\n"
                               "elapsed_time: numpy_isin_elapsed_end(s): ")
    assert texts[4].startswith("numpy_compute_missing_indicator():missing_value=x found: False")
    assert len(texts) == 5
    pkg_log.clear()
    ak.numpy_compute_missing_indicator(column, ["?", "x"], stop_at_one_missing_value_flag=True, debug=True)
    assert len(pkg_log.records) == 2


def test_putmask_always_makes_an_object_copy():
    X = np.array([1, 2, 3])
    Y = ak.numpy_putmask(X, np.array([True, False, True]), -1)
    assert Y.dtype == object and Y.tolist() == [-1, 2, -1]
    Z = np.array(["a"], dtype=object)
    assert ak.numpy_putmask(Z, np.array([False]), "x") is not Z
    assert ak.numpy_putmask(X, np.array([True, True, True]), [7, 8]).tolist() == [7, 8, 7]
    assert X.tolist() == [1, 2, 3]


@pytest.mark.parametrize("refs", [None, [], ()])
def test_replace_values_without_references_returns_x(refs):
    X = np.array(["a"], dtype=object)
    assert ak.numpy_replace_values(X, NAN, refs) is X


def test_replace_values_one_dimensional():
    X = np.array(["a", "b"], dtype=object)
    assert ak.numpy_replace_values(X, NAN, ["?"]) is X
    Y = ak.numpy_replace_values(X, -1, ["a"])
    assert Y is not X and Y.dtype == object and Y.tolist() == [-1, "b"]
    assert X.tolist() == ["a", "b"]


def test_replace_values_per_column_lists():
    X = np.array([["a", "b"], ["c", "c"], [None, "a"]], dtype=object)
    Y = ak.numpy_replace_values(X, -1, [["a"], ["b", "c"]])
    assert Y.tolist() == [[-1, -1], ["c", -1], [None, "a"]]
    Z = ak.numpy_replace_values(X, -1, [["a"], ["b", "c"]], invert_flag=True)
    assert Z.tolist() == [["a", "b"], [-1, "c"], [-1, -1]]
    W = ak.numpy_replace_values(X, -1, [["a", NAN], ["b", "c"]], invert_flag=True)
    assert W[2, 0] is None


@pytest.mark.parametrize("filling_value, expected", [
    ([7, 8], [[7, "b"], ["c", 8]]),  # a sequence is used cyclically by position in each column
    (np.float64(0.5), [[0.5, "b"], ["c", 0.5]]),
])
def test_replace_values_other_filling_values(filling_value, expected):
    X = np.array([["a", "b"], ["c", "a"]], dtype=object)
    assert ak.numpy_replace_values(X, filling_value, ["a"]).tolist() == expected


def test_replace_values_shared_list_copies_every_column():
    X = np.array([[1, 2], [3, 4]])
    Y = ak.numpy_replace_values(X, NAN, ["?"])
    assert Y.dtype == object and Y.tolist() == [[1, 2], [3, 4]]
    Y = ak.numpy_replace_values(X, NAN, [4.0])
    assert Y[0].tolist() == [1, 2] and Y[1, 0] == 3 and np.isnan(Y[1, 1])


@pytest.mark.parametrize("X, refs, error", [
    (np.array([["a", "b"]], dtype=object), [["a"]], IndexError),
    (np.empty((0, 2), dtype=object), ["a"], IndexError),
    (np.array(["a"], dtype=object), np.array(["a", "b"]), ValueError),
])
def test_replace_values_errors(X, refs, error):
    with pytest.raises(error):
        ak.numpy_replace_values(X, NAN, refs)


# ---- numpy_compute_missing_indicator against the per-marker rule ----------

def object_column(values, shape=None):
    column = np.empty(len(values), dtype=object)
    column[:] = values
    return column if shape is None else column.reshape(shape)


PLAIN_ENTRIES = ["a", "?", "", "-", None, NAN, float("nan"), 1, 1.0, True, 0, False, -0.0, "1", "?-", "-?", "é", "?",
                 2 ** 60, 2.0 ** 60, 2 ** 53 + 1, -(2 ** 70), 7.5, "label_12", "\U0001f600"]
INDICATOR_COLUMNS = {
    "plain objects": object_column(PLAIN_ENTRIES),
    "texts": object_column(["x", "?", "yy", "", "?", "z"]),
    "one column": object_column(PLAIN_ENTRIES, (-1, 1)),
    "two columns": object_column(PLAIN_ENTRIES[:24], (12, 2)),
    "other entries": object_column(PLAIN_ENTRIES + [decimal.Decimal("1"), np.float64("nan"), np.str_("?"), pd.NaT]),
    "int64": np.array([0, 1, -1, 2 ** 60, -(2 ** 63), 2 ** 53 + 1, 7], dtype=np.int64),
    "uint64": np.array([0, 1, 2 ** 63, 2 ** 64 - 1, 2 ** 53 + 1], dtype=np.uint64),
    "int8": np.array([0, 1, -1, 7], dtype=np.int8),
    "float64": np.array([0.0, -0.0, 1.0, NAN, 2.0 ** 60, 7.5, np.inf]),
    "float32": np.array([1.0, NAN, 0.1, 7.5], dtype=np.float32),
    "float16": np.array([1.0, NAN, 7.5], dtype=np.float16),
    "bool": np.array([True, False, True]),
    "texts array": np.array(["?", "a", ""]),
    "float64 (n, 1)": np.array([[1.0], [NAN], [0.0]]),
    "reversed float64": np.array([0.0, NAN, 1.0, 7.5])[::-1],
    "big endian": np.array([1, 7, 0], dtype=">i8"),
}
INDICATOR_MARKERS = [
    DEFAULT, ["?", NAN], [None], [NAN, None], [1], [1.0, "?"], (True,), [0, NAN, "-"], ["?", "?"], [], [7.5, "é"],
    [2 ** 60], [2.0 ** 60], [2 ** 53 + 1], [2.0 ** 53, -(2.0 ** 70)], [2.0 ** 63, -(2.0 ** 63)], [2 ** 64 - 1],
    ["\U0001f600", "label_12"], [np.float64(NAN)], [np.str_("?")], [decimal.Decimal("1")],
    list(range(-3, 10)) + ["?", NAN], [float(k) for k in range(70)],
]


@pytest.mark.parametrize("stop", [False, True])
@pytest.mark.parametrize("markers", INDICATOR_MARKERS, ids=repr)
@pytest.mark.parametrize("name", INDICATOR_COLUMNS)
def test_missing_indicator_equals_the_per_marker_rule(name, markers, stop):
    X = INDICATOR_COLUMNS[name]
    result = ak.numpy_compute_missing_indicator(X, markers, stop_at_one_missing_value_flag=stop)
    # debug makes the function test the markers one at a time
    by_marker = ak.numpy_compute_missing_indicator(X, markers, stop_at_one_missing_value_flag=stop, debug=True)
    _, masks, found = missing_indicator(X, markers, stop)
    for cumulative, got_masks, got_found in (result, by_marker):
        assert len(got_found) == len(found) and all(a is b for a, b in zip(got_found, found))
        if not found:
            assert got_masks == [False] * X.shape[0] and not cumulative.any() and cumulative.shape == (X.shape[0],)
            continue
        assert len(got_masks) == len(masks) and len({id(m) for m in got_masks}) == len(masks)
        for got, expected in zip(got_masks, masks):
            assert type(got) is np.ndarray and got.dtype == bool and got.flags.c_contiguous
            np.testing.assert_array_equal(got, expected, strict=True)
        np.testing.assert_array_equal(cumulative, np.logical_or.reduce(masks), strict=True)
        assert (cumulative is got_masks[0]) == (len(masks) == 1)


def test_missing_indicator_compares_other_entries_marker_by_marker():
    seen = []

    class Probe:
        def __init__(self, name):
            self.name = name

        def __hash__(self):
            return hash(1)

        def __eq__(self, other):
            seen.append((self.name, other))
            return False

    X = object_column(["?", Probe("a"), 1, Probe("b")])
    _, _, found = ak.numpy_compute_missing_indicator(X, [1, 1.0, "?"])
    assert found == [1, 1.0, "?"]
    assert seen == [("a", 1), ("b", 1), ("a", 1.0), ("b", 1.0)]


def test_missing_indicator_unhashable_entry():
    with pytest.raises(TypeError, match="unhashable"):
        ak.numpy_compute_missing_indicator(object_column(["?", ["b"]]), DEFAULT)


@pytest.mark.parametrize("name, markers", [("pd", [NAN]), ("np", ["?"])])
def test_missing_indicator_numeric_column_uses_the_module_names(monkeypatch, name, markers):
    calls = []
    real = getattr(ak, name)

    class Spy:
        def __getattr__(self, attr):
            calls.append(attr)
            return getattr(real, attr)

    monkeypatch.setattr(ak, name, Spy())
    cumulative, _, _ = ak.numpy_compute_missing_indicator(np.array([1.0, NAN]), markers)
    assert ("isnull" if name == "pd" else "asarray") in calls


def test_missing_indicator_tests_the_stop_flag_at_each_found_marker(column):
    class Flag:
        calls = 0

        def __bool__(self):
            Flag.calls += 1
            return Flag.calls == 2

    _, masks, found = ak.numpy_compute_missing_indicator(column, DEFAULT, stop_at_one_missing_value_flag=Flag())
    assert found == ["?", "-"] and len(masks) == 2 and Flag.calls == 2


def col(*values):
    return np.array(values, dtype=object)


@pytest.mark.parametrize("outer, name, expected_calls", [
    pytest.param(lambda: ak.numpy_isin(col("a", "?", None), ["?"]), "numpy_flatten_column",
                 [((col("a", "?", None),), {})], id="isin-flatten"),
    pytest.param(lambda: ak.numpy_isin(col("a", "?", None), ["?"]), "indicator_mask",
                 [(({"?"}, col("a", "?", None)), {})], id="isin-indicator"),
    pytest.param(lambda: ak.numpy_isin(col("a", "?", None), ["?", NAN]), "indicator_mask",
                 [(({"?"}, col("a", "?", None)), {})], id="isin-indicator-with-null"),
    pytest.param(lambda: ak.numpy_isin(col("a", None), [NAN]), "indicator_mask", [], id="isin-only-nulls"),
    pytest.param(lambda: ak.numpy_isin(col("a", "?").reshape(-1, 1), DEFAULT), "indicator_mask",
                 [((set(DEFAULT), col("a", "?")), {})], id="isin-indicator-tuple"),
    pytest.param(lambda: ak.numpy_flatten_column(col("a", "b").reshape(-1, 1)), "numpy_remove_second_dim",
                 [((col("a", "b"),), {})], id="flatten-remove-second-dim"),
    pytest.param(lambda: ak.numpy_flatten_column(col("a", "b").reshape(-1, 1), False), "numpy_remove_second_dim",
                 [], id="flatten-keeps-second-dim"),
    pytest.param(lambda: ak.numpy_compute_missing_indicator(col("a", "?", None, "-"), DEFAULT), "numpy_isin",
                 [((col("a", "?", None, "-"), [m]), {}) for m in DEFAULT], id="missing-indicator"),
    pytest.param(lambda: ak.numpy_compute_missing_indicator(col("a", "?", None, "-"), DEFAULT, True), "numpy_isin",
                 [((col("a", "?", None, "-"), ["?"]), {})], id="missing-indicator-stop"),
    pytest.param(lambda: ak.numpy_compute_missing_indicator(col("a", "?"), ["?"]), "numpy_flatten_column",
                 [((col("a", "?"),), {})], id="missing-indicator-flatten"),
    pytest.param(lambda: ak.numpy_replace_values(np.array([["a", "b"], ["?", "c"]], dtype=object), -1, [["?"], ["c"]]),
                 "numpy_isin", [((col("a", "?"), ["?"]), {}), ((col("b", "c"), ["c"]), {})], id="replace-isin"),
    pytest.param(lambda: ak.numpy_replace_values(np.array([["a", "b"], ["?", "c"]], dtype=object), -1, ["?"], True),
                 "numpy_putmask", [((col("a", "?"), np.array([True, False]), -1), {}),
                                   ((col("b", "c"), np.array([True, True]), -1), {})], id="replace-putmask"),
    pytest.param(lambda: ak.numpy_replace_values(col("a", "?"), 0, ["?"]), "numpy_putmask",
                 [((col("a", "?"), np.array([False, True]), 0), {})], id="replace-one-column"),
    pytest.param(lambda: ak.numpy_replace_values(col("a", "b"), 0, ["?"]), "numpy_putmask", [], id="replace-nothing"),
])
def test_module_functions_reach_each_other_through_the_module_names(check_calls, outer, name, expected_calls):
    check_calls(outer, name, expected_calls)


def test_replace_values_uses_what_the_rebound_functions_return(monkeypatch):
    monkeypatch.setattr(ak, "numpy_isin", lambda X, refs: np.array([True, False]))
    monkeypatch.setattr(ak, "numpy_putmask", lambda X, mask, fill: np.array(["put", "mask"], dtype=object))
    Y = ak.numpy_replace_values(np.array([["a", "b"], ["c", "d"]], dtype=object), 0, ["zzz"])
    assert Y.tolist() == [["put", "put"], ["mask", "mask"]]
    assert ak.numpy_replace_values(col("a", "b"), 0, ["zzz"], invert_flag=True).tolist() == ["put", "mask"]
    monkeypatch.setattr(ak, "numpy_isin", lambda X, refs: np.array([False, False]))
    X = col("a", "?")
    assert ak.numpy_replace_values(X, 0, ["?"]) is X


def test_isin_uses_the_rebound_indicator_mask(monkeypatch):
    monkeypatch.setattr(ak, "indicator_mask", lambda s, l: np.ones(l.shape, dtype=bool))
    assert ak.numpy_isin(col("a", None, "b"), ["?", NAN]).tolist() == [True, True, True]
    monkeypatch.setattr(ak, "numpy_flatten_column", lambda X: X[:1])
    assert ak.numpy_isin(col("a", None, "b"), ["?"]).tolist() == [True]
