import collections

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import array_kit as ak
from reference_models import check_statistics as python_check

FC = ak.FCplus

pytestmark = pytest.mark.filterwarnings("ignore:Could not infer format")

HEIGHT = (66.4, 3.9250000000000003, 21.49, 107.08, 3, [1, 2.54])


@pytest.mark.parametrize(
    "values, expected",
    [
        ([60, 65, 70], True),
        ([60, 65, 79], False),   # beyond 11.775 of the mean with either factor
        ([60, 65, 78], True),
        ([25, 25, 25], True),    # only through the factor 2.54
        ([78.17], True),
        ([60, np.nan, 70], True),  # NaN never fails
        ([np.nan], True),
    ],
)
@pytest.mark.parametrize("dtype", ["float64", "int64", "object", "float32"])
def test_check_statistics_height(values, expected, dtype):
    if dtype == "int64" and any(isinstance(v, float) for v in values):
        pytest.skip("not whole numbers")
    frame = pd.DataFrame({"h": np.array(values, dtype=dtype)})
    assert FC.check_statistics(frame, *HEIGHT) is expected
    assert FC.check_statistics(frame["h"], *HEIGHT) is expected
    assert python_check(frame, *HEIGHT) is expected


@pytest.mark.parametrize(
    "column",
    [
        np.array([2**40, 2**53 + 1, -(2**60)], dtype=np.int64),
        np.array([1e300, -1e300, 5.0]),
        np.array([[1.0, 2.0], [3.0, np.inf]]),
    ],
)
@pytest.mark.parametrize(
    "figures",
    [
        (2**53 + 1, 2**52, -(2**62), 2**62, 1, [1]),
        (0.5, 1e300, -1e308, 1e308, 2, [3, 0.5]),
        (0, 1, -10, 10, np.int64(3), [np.float32(1.5)]),
    ],
)
def test_check_statistics_agrees_with_the_interpreter(column, figures):
    frame = pd.DataFrame(column)
    assert FC.check_statistics(frame, *figures) is python_check(frame, *figures)


@pytest.mark.parametrize("values, expected", [([5, -5, 0], True), ([5.000001], False), ([-5.5], False)])
@pytest.mark.parametrize("dtype", ["float64", "object"])
def test_check_statistics_bounds_are_inclusive(values, expected, dtype):
    frame = pd.DataFrame({"v": np.array(values, dtype=dtype)})
    assert FC.check_statistics(frame, 0, 1, -5, 5, 5, [1]) is expected


@pytest.mark.parametrize("factors", [[1], [1.0000001]])
def test_check_statistics_of_a_masked_array(factors):
    """A masked value compares as masked, which is false: it never fails, as with the interpreter."""

    class Holder:
        values = np.ma.array([60.0, 1000.0], mask=[False, True])

    assert FC.check_statistics(Holder(), 66.4, 3.925, 21.49, 107.08, 3, factors) is True


def test_check_statistics_without_factors_is_false():
    assert FC.check_statistics(pd.DataFrame({"h": [66.4]}), 66.4, 3.9, 21.49, 107.08, 3, []) is False


def test_check_statistics_errors():
    with pytest.raises(TypeError):
        FC.check_statistics(pd.DataFrame({"h": np.array([60, "x"], dtype=object)}), *HEIGHT)
    with pytest.raises(TypeError):
        FC.check_statistics(pd.DataFrame({"h": [60]}), *HEIGHT[:-1])


@pytest.mark.parametrize(
    "method, values, expected",
    [
        ("is_column_height", [25] * 3, True),
        ("is_column_height", ["25", 60], False),
        ("is_column_weight", [250] * 3, True),
        ("is_column_weight", [400] * 3, True),
        ("is_column_weight", [60] * 3, False),
        ("is_column_weight", ["a", 1], False),
        ("is_column_age", [0, 40, 80], True),
        ("is_column_age", [0, 40, 81], False),
        ("is_column_age", [-1, 40], False),
        ("is_column_age", [30.0, 40.0], False),
        ("is_column_age", ["30", 40], False),
    ],
)
def test_human_measures(method, values, expected):
    frame = pd.DataFrame(np.array(values, dtype=object) if isinstance(values[0], str) else values)
    assert getattr(FC, method)(frame) is expected


def test_age_types_only_the_first_row(monkeypatch):
    seen = []
    real = ak.numpy_whatis
    monkeypatch.setattr(ak, "numpy_whatis", lambda col, markers: seen.append(col.tolist()) or real(col, markers))
    assert FC.is_column_age(pd.DataFrame(np.array([30, 40.5], dtype=object))) is True
    assert seen == [[30]]


@pytest.mark.parametrize(
    "labels, expected",
    [
        (["Male", "Female", "Male"], True),
        (["F", "M"], True),
        (["female", "MALE"], True),
        (["male", "f"], False),
        (["m", "f", "x"], False),
        (["m", "m"], False),
        ([1, 2], False),
    ],
)
def test_is_column_sex(labels, expected):
    assert FC.is_column_sex(pd.DataFrame(labels)) is expected


def test_is_column_sex_errors():
    with pytest.raises(KeyError):
        FC.is_column_sex(pd.DataFrame({"s": ["m", "f"]}))
    with pytest.raises(AttributeError):
        FC.is_column_sex(pd.DataFrame(["male", np.nan]))


def test_missing_and_string_findings():
    assert FC.is_column_missing(np.array(["a", "?", "b"], dtype=object)) is True
    assert FC.is_column_missing(np.array([1.0, 2.0])) is False
    assert FC.is_column_string(np.array(["word", "other"], dtype=object)) is True
    assert FC.is_column_string(np.array(["1", "2"], dtype=object)) is False
    markers = ["?"]
    assert FC.is_column_missing(np.array(["1", "2", "_"], dtype=object), markers) is True
    assert markers == ["?", "_"]


# Nanosecond resolution only; pandas 3 parses texts to microseconds, so the
# units are spelled out rather than left to to_datetime.
@pytest.mark.parametrize("values, expected", [
    (np.array(["2020-01-01", "2020-01-02"], dtype="datetime64[ns]"), True),
    (pd.to_timedelta([1, 2], unit="s").as_unit("ns"), True),
    (np.array(["2020-01-01", "2020-01-02"], dtype="datetime64[us]"), False),
    (pd.to_timedelta([1, 2], unit="s").as_unit("ms"), False),
])
def test_is_column_timestamp_by_unit(values, expected):
    assert FC.is_column_timestamp(pd.Series(values)) is expected


def test_is_column_timestamp():
    assert FC.is_column_timestamp(pd.Series(["2020-01-01"])) is False
    assert FC.is_column_timestamp(pd.Series([1, 2])) is False
    with pytest.raises(IndexError):
        FC.is_column_timestamp(pd.Series([], dtype=float))


@pytest.mark.parametrize(
    "y, kwargs, expected",
    [
        (["a", "b", "a", "?"], {}, [("a", 2.0), ("b", 1.0)]),
        (["a", "b", "a", "?"], {"exclude_missing_class_flag": False}, [("a", 2.0), ("b", 1.0), ("?", 1.0)]),
        (["b", "?", "a", "b"], {"missing_values_reference_list": []}, [("b", 2.0), ("?", 1.0), ("a", 1.0)]),
        ([2, 1, 2, 1.0, True], {}, [(2, 2.0), (1, 3.0)]),
        # one char text among number texts is judged missing too
        (["x", 1, "x", "?", 1.0], {}, [(1, 2.0)]),
    ],
)
def test_get_classes(y, kwargs, expected):
    column = np.empty(len(y), dtype=object)
    column[:] = y
    result = FC.getClasses(column, **kwargs)
    assert result == expected
    assert [type(label) for label, _ in result] == [type(label) for label, _ in expected]
    assert all(type(count) is float for _, count in result)


def test_get_classes_of_typed_arrays_keeps_numpy_labels():
    result = FC.getClasses(np.array([3, 1, 3]))
    assert result == [(3, 2.0), (1, 1.0)] and type(result[0][0]) is np.int64


def test_get_classes_uses_a_rebound_counter(monkeypatch):
    class Reversed(collections.Counter):
        def items(self):
            return list(super().items())[::-1]

    monkeypatch.setattr(ak, "Counter", Reversed)
    assert FC.getClasses(np.array(["a", "b", "a"], dtype=object)) == [("b", 1.0), ("a", 2.0)]


def test_get_classes_reads_labels_by_indexing():
    """A masked entry is the masked constant that y[i] gives, which Counter cannot hash."""
    y = np.ma.array(np.array(["a", "b", "a"], dtype=object), mask=[False, True, False])
    with pytest.raises(TypeError, match="unhashable"):
        FC.getClasses(y)


def test_get_classes_needs_one_dimension():
    with pytest.raises(TypeError):
        FC.getClasses(np.array([[1, 2], [3, 4]]))
