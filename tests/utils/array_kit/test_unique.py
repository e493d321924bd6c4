import logging

import numpy as np
import pandas as pd
import pytest

import quarvel_libs.utils.array_kit as ak

NAN = np.nan
DEFAULT = ak.global_missing_values_reference_list
RETRY = "'<' not supported between instances of 'float' and 'str', Converting to string column"


def records(log):
    return [(r.levelno, r.getMessage()) for r in log.records]


def test_unique_values_and_counts():
    X = np.array(["b", "a", "b"], dtype=object)
    assert ak.get_unique_values(X).tolist() == ["a", "b"]
    values, counts = ak.get_unique_values(X, return_counts=True)
    assert values.tolist() == ["a", "b"] and counts.tolist() == [1, 2]
    values, index, inverse, counts = ak.get_unique_values(X, None, True, True, True)
    assert index.tolist() == [1, 0] and inverse.tolist() == [1, 0, 1]


def test_unique_values_refer_to_the_column_after_exclusion():
    X = np.array(["?", "b", "a", "b"], dtype=object)
    values, index = ak.get_unique_values(X, ["?"], return_index=True)
    assert values.tolist() == ["a", "b"] and index.tolist() == [1, 0]


def test_unique_values_retry_as_texts(pkg_log):
    X = np.array(["x", 1.5, "x"], dtype=object)
    assert ak.get_unique_values(X).tolist() == ["1.5", "x"]
    assert records(pkg_log) == [(logging.WARNING, RETRY)]
    assert X.tolist() == ["x", 1.5, "x"]


@pytest.mark.parametrize("exclusion", [None, []])
def test_unique_values_element_wise_retry_leaves_the_callers_array(pkg_log, exclusion):
    X = np.array(["a", 3.0, NAN], dtype=object)
    assert ak.get_unique_values(X, exclusion, fast_str_conversion_flag=False).tolist() == ["3", "?", "a"]
    assert X[1] == 3.0 and np.isnan(X[2])


def test_unique_values_unsortable_without_text_raises(pkg_log):
    X = np.array([None, 1.5, 2], dtype=object)
    with pytest.raises(Exception) as info:
        ak.get_unique_values(X)
    assert type(info.value) is Exception
    text = str(info.value)
    assert text.startswith("Exception raised!\nTraceback (most recent call last):\n")
    assert "TypeError: '<' not supported between instances of" in text and text.endswith("\n\nExiting ...")
    assert isinstance(info.value.__context__, TypeError)
    assert records(pkg_log) == [(logging.ERROR, text)]


@pytest.mark.parametrize("exclusion, expected", [
    (["?", NAN], ["a"]),
    (None, ["?", "a", "nan"]),
    ([], ["?", "a", "nan"]),
])
def test_unique_values_exclusion(exclusion, expected):
    X = np.array(["a", "?", NAN, "a"], dtype=object)
    assert ak.get_unique_values(X, exclusion).tolist() == expected


def test_unique_values_of_empty_column():
    assert ak.get_unique_values(np.array([], dtype=object)).shape == (0,)
    with pytest.raises(IndexError):
        ak.get_unique_values(np.array([], dtype=object), ["?"])


@pytest.fixture
def three_columns():
    return np.array([[5, 1, "?"], [5, 2, "?"], ["?", 3, "?"]], dtype=object)


@pytest.mark.parametrize("markers, reverse, expected, warnings", [
    (["?"], False, [0], 0),
    (["?"], True, [1, 2], 0),
    (None, False, [2], 1),
    (None, True, [0, 1], 1),
])
def test_constant_columns(pkg_log, three_columns, markers, reverse, expected, warnings):
    got = ak.get_constant_column_indices_missingvalues(three_columns, markers, reverse)
    assert got == expected and all(type(j) is int for j in got)
    assert len(pkg_log.records) == warnings


def test_constant_columns_with_the_default_tuple_keep_other_nans():
    X = np.array([[4.0, 4.0], [NAN, 4.0]])
    assert ak.get_constant_column_indices_missingvalues(X, DEFAULT) == [1]
    Y = np.array([[4.0, NAN, "?"]], dtype=object).T.copy()
    assert ak.get_constant_column_indices_missingvalues(Y, DEFAULT) == [0]


@pytest.mark.parametrize("X, expected, reversed_", [
    (np.array([1, 1, 1]), [0], []),
    (np.array([1, 2]), [], [0]),
    (np.empty((3, 0), dtype=object), [], []),
])
def test_constant_columns_shapes(X, expected, reversed_):
    assert ak.get_constant_column_indices_missingvalues(X) == expected
    assert ak.get_constant_column_indices_missingvalues(X, reverse_flag=True) == reversed_


OBJECT_COLUMNS = [
    ["a", "a", "a"], ["a", "b", "a"], ["a", "?", "a"], ["?", "?", "?"], [1, 1.0, True], [1, 2, 1], [NAN, NAN, NAN],
    [NAN, "?", "?"], [1.5, NAN, 1.5], [float("nan"), 2.0, 2.0], [None, None, None], [None, 1, 1], ["x", 1.5, "x"],
    ["1", 1, "1"], ["a", "b", 1], ["a", "b", None], [2 ** 70, 2 ** 70, 2 ** 70], [2.0, 2, "?"], ["", "-", ""],
    [pd.Timestamp(0), pd.Timestamp(0), "?"], [b"a", b"a", b"a"], ["a\x00", "a", "a"], [np.float64(1), 1, 1],
    ["-", 0, 0], [True, False, "?"],
]
REFERENCE_LISTS = [None, [], ["?"], ["?", NAN], DEFAULT, [NAN], [1], ("-", 0), [np.str_("?")], [-1, NAN, "?"]]


def reference_constant(X, markers):
    """Column by column through get_unique_values, as the Part describes the search."""
    found = []
    for j in range(X.shape[1]):
        if len(ak.get_unique_values(X[:, j], exclusion_list=markers)) == 1:
            found.append(j)
    return found


def outcome(fn, *args):
    try:
        return fn(*args)
    except Exception as e:  # the same failure must come out of both
        return type(e)


@pytest.mark.parametrize("markers", REFERENCE_LISTS, ids=repr)
def test_constant_columns_agree_with_unique_values_per_column(markers):
    for column in OBJECT_COLUMNS:
        X = np.empty((3, 2), dtype=object)
        X[:, 0] = column
        X[:, 1] = column[::-1]
        expected = outcome(reference_constant, X, markers)
        assert outcome(ak.get_constant_column_indices_missingvalues, X, markers) == expected, column


@pytest.mark.parametrize("markers", REFERENCE_LISTS, ids=repr)
@pytest.mark.parametrize("X", [
    np.array([[1.0, NAN, 1.0], [NAN, NAN, NAN], [1.0, -1.0, 1.0], [0.0, -0.0, 0.0], [2.0, 2.0, 3.0]]).T,
    np.array([[1, 1, 1], [1, 0, 1], [-1, -1, -1], [2 ** 60, 2 ** 60, 2 ** 60]]).T,
    np.array([[1, 1], [1, 0]], dtype=np.uint8).T,
    np.array([[True, True], [True, False]]).T,
    np.array([[1.5, NAN], [0.0, 0.0]], dtype=np.float32).T,
], ids=["float64", "int64", "uint8", "bool", "float32"])
def test_constant_numeric_columns_agree_with_unique_values(markers, X):
    X = np.ascontiguousarray(X)
    assert ak.get_constant_column_indices_missingvalues(X, markers) == reference_constant(X, markers)


def test_unique_values_failure_inside_an_except_clause_keeps_its_own_context(pkg_log):
    X = np.array([None, 1.5], dtype=object)
    try:
        raise KeyError("outer")
    except KeyError:
        with pytest.raises(Exception) as info:
            ak.get_unique_values(X)
    assert isinstance(info.value.__context__, TypeError)
    assert isinstance(info.value.__context__.__context__, KeyError)


def obj(*values):
    return np.array(values, dtype=object)


CONSTANT_TABLE = np.array([[5, 1, "?"], [5, 2, "?"], ["?", 3, "?"]], dtype=object)


@pytest.mark.parametrize("outer, name, expected_calls", [
    pytest.param(lambda: ak.get_unique_values(obj("a", "?", "a"), ["?"]), "numpy_isin",
                 [((obj("a", "?", "a"), ["?"]), {})], id="unique-isin"),
    pytest.param(lambda: ak.get_unique_values(obj("a", "?"), []), "numpy_isin", [], id="unique-no-exclusion"),
    pytest.param(lambda: ak.get_unique_values(obj("x", 1.5, "x")), "numpy_column_float2str",
                 [((), {"X": obj("x", 1.5, "x"), "fast_conversion_flag": True})], id="unique-float2str"),
    pytest.param(lambda: ak.get_unique_values(obj("x", 1.5, "?"), ["?"], fast_str_conversion_flag=False),
                 "numpy_column_float2str", [((), {"X": obj("x", 1.5), "fast_conversion_flag": False})],
                 id="unique-float2str-element-wise"),
    pytest.param(lambda: ak.get_constant_column_indices_missingvalues(CONSTANT_TABLE, ["?"], True),
                 "get_unique_values", [((CONSTANT_TABLE[:, j],), {"exclusion_list": ["?"]}) for j in range(3)],
                 id="constant-columns"),
    pytest.param(lambda: ak.get_constant_column_indices_missingvalues(CONSTANT_TABLE[:, :1]), "get_unique_values",
                 [((CONSTANT_TABLE[:, :1],), {"exclusion_list": None})], id="constant-one-column"),
    pytest.param(lambda: ak.get_constant_column_indices_missingvalues(np.array([4.0, 4.0]), ["?"]), "numpy_isin",
                 [((np.array([4.0, 4.0]), ["?"]), {})], id="constant-isin"),
])
def test_module_functions_reach_each_other_through_the_module_names(check_calls, outer, name, expected_calls):
    check_calls(outer, name, expected_calls)


def test_unique_values_hands_an_unsortable_column_to_the_rebound_exception_helper(record_calls):
    calls = record_calls("ZEM_raise_exception")
    with pytest.raises(Exception, match="^Exception raised!\n") as info:
        ak.get_unique_values(obj(None, 1.5, 2))
    assert calls == [((), {"exception_obj": ("exception", TypeError, str(info.value.__context__)),
                           "exception_trace_flag": True})]


def test_unique_values_uses_what_the_rebound_functions_return(monkeypatch):
    monkeypatch.setattr(ak, "numpy_isin", lambda y, refs: np.array([True, False, False]))
    assert ak.get_unique_values(obj("a", "c", "b"), ["zzz"]).tolist() == ["b", "c"]
    monkeypatch.setattr(ak, "numpy_column_float2str", lambda X, fast_conversion_flag: np.array(["k", "k"]))
    assert ak.get_unique_values(obj("x", 1.5, "y"), ["zzz"]).tolist() == ["k"]
    monkeypatch.setattr(ak, "get_unique_values", lambda y, exclusion_list: [0] if y[0] == 5 else [0, 1])
    assert ak.get_constant_column_indices_missingvalues(CONSTANT_TABLE) == [0]


def test_unique_values_has_no_result_when_the_exception_helper_returns(monkeypatch):
    monkeypatch.setattr(ak, "ZEM_raise_exception", lambda **kwargs: None)
    with pytest.raises(UnboundLocalError, match="'result'") as info:
        ak.get_unique_values(obj(None, 1.5, 2))
    assert info.value.__context__ is None
