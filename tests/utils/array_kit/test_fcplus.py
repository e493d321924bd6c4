import inspect
import logging

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import array_kit as ak

FC = ak.FCplus

pytestmark = pytest.mark.filterwarnings("ignore:Could not infer format")

METHODS = [
    "is_column_datetime", "is_num_column_categorical", "is_column_categorical", "find_categorical_columns",
    "is_numerical", "find_numerical_columns", "is_dataset_for_classification", "is_dataset_preprocessed",
    "is_dataset_missing", "get_dataset_missing_columns", "is_dataset_numeric", "get_dataset_non_numeric_columns",
    "check_statistics", "is_column_missing", "is_column_sex", "is_column_height", "is_column_weight",
    "is_column_age", "is_column_timestamp", "is_column_positive", "is_column_non_negative",
    "is_column_not_all_non_negative", "is_column_lt80pc_unique_int", "is_column_constant",
    "is_column_categorical_mult_cats", "is_column_not_categorical", "is_column_string",
    "is_column_string_in_datetime_format", "is_column_epoch", "is_column_longitude", "is_column_latitude",
    "is_column_distance", "getClasses",
]


def obj(*values):
    col = np.empty(len(values), dtype=object)
    col[:] = list(values)
    return col


def test_class_shape():
    assert FC.__bases__ == (object,) and type(FC) is type and FC.__doc__ is None
    own = [k for k in vars(FC) if not k.startswith("__")]
    assert own == METHODS
    assert all(isinstance(vars(FC)[k], staticmethod) for k in METHODS)
    assert str(inspect.signature(FC.is_num_column_categorical)) == "(dfc, uni_max=100, uni_ratio=0.1)"
    assert str(inspect.signature(FC.check_statistics)) == (
        "(dfc, mean_value, std_value, min_value, max_value, num_stds, unit_factors_list)")
    assert str(inspect.signature(FC.getClasses)) == (
        "(y: numpy.ndarray, exclude_missing_class_flag=True, missing_values_reference_list=None)")
    assert FC.is_dataset_for_classification.__annotations__ == {"y": np.ndarray, "X": np.ndarray, "return": bool}
    assert FC.is_column_positive.__annotations__ == {"return": bool}
    assert FC.find_categorical_columns.__annotations__ == {"X": np.ndarray}
    assert FC().is_column_constant(np.array([1, 1]))  # also through an instance


# ---- forwarders -------------------------------------------------------------

@pytest.mark.parametrize("method", ["is_column_positive", "is_column_non_negative",
                                    "is_column_not_all_non_negative", "is_column_lt80pc_unique_int"])
def test_string_guard_skips_the_predicate(method, monkeypatch):
    monkeypatch.setattr(ak, "_checks", None)  # any predicate lookup would fail
    assert getattr(FC, method)(pd.DataFrame({"c": ["5", -1, 2]})) is False


@pytest.mark.parametrize(
    "values, positive, non_negative",
    [([3, 1, 2], True, True), ([0, 1], False, True), ([-1.5, 2.0], False, False)],
)
def test_sign_forwarders_give_python_bools(values, positive, non_negative):
    frame = pd.DataFrame({"c": values})
    assert FC.is_column_positive(frame) is positive
    assert FC.is_column_non_negative(frame) is non_negative
    assert FC.is_column_not_all_non_negative(frame) is (not non_negative)


def test_forwarders_pass_results_on(monkeypatch):
    calls = []

    class Checks:
        def __getattr__(self, name):
            return lambda *args: calls.append((name, args)) or name

    monkeypatch.setattr(ak, "_checks", Checks())
    column = pd.Series([1.0], name="x")
    assert FC.is_column_constant("anything") == "is_constant"
    assert FC.is_column_longitude(column) == "is_longitude"
    assert FC.is_column_latitude(column, "lat") == "is_latitude"
    assert FC.is_column_epoch(column) == "is_epoch"
    assert FC.is_column_distance(column) == "is_distance"
    assert FC.is_column_string_in_datetime_format(column) == "is_string_in_datetime_format"
    assert calls[1] == ("is_longitude", (column, None)) and calls[2] == ("is_latitude", (column, "lat"))


def test_guard_needs_a_frame():
    with pytest.raises(IndexError):
        FC.is_column_positive(pd.Series([1, 2]))
    with pytest.raises(AttributeError):
        FC.is_column_positive(np.array([[1]]))
    with pytest.raises(ValueError):
        FC.is_column_positive(pd.DataFrame({"a": [1], "b": [2]}))


# ---- unique-count rule -------------------------------------------------------

@pytest.mark.parametrize(
    "distinct, rows, expected",
    [(2, 1000, True), (1, 5, True), (4, 29, True), (4, 30, False), (5, 29, False), (99, 1000, True),
     (50, 500, False), (100, 10000, False), (101, 100_000, False)],
)
@pytest.mark.parametrize("dtype", ["int64", "float64", "int8", "object"])
def test_unique_count_rule(distinct, rows, expected, dtype):
    column = (np.arange(rows) % distinct).astype(dtype)
    assert FC.is_num_column_categorical(column) is expected
    assert FC.is_num_column_categorical(pd.Series(column)) is expected


@pytest.mark.parametrize(
    "column, uni_max, uni_ratio, expected",
    [
        (np.arange(300) % 150, 200, 0.6, True),          # exact count needed past the default cap
        (np.arange(300) % 150, 150.5, 0.6, True),
        (np.arange(300) % 150, 150, 0.6, False),
        (np.array([np.nan, np.nan, 0.0, -0.0, 1.0] * 100), 100, 0.1, True),  # NaN once, zeros once
        (np.array([[1, 2], [2, 3]] * 50), 100, 0.1, True),   # two dimensions count every element
    ],
)
def test_unique_count_rule_parameters(column, uni_max, uni_ratio, expected):
    assert FC.is_num_column_categorical(column, uni_max, uni_ratio) is expected
    assert expected is (len(np.unique(column)) < uni_max and len(np.unique(column)) / len(column) < uni_ratio
                        or len(np.unique(column)) == 2 or (len(np.unique(column)) < 5 and len(column) < 30))


def test_unique_count_rule_on_no_rows():
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        FC.is_num_column_categorical(np.array([], dtype=float))


def test_unique_count_rule_failure_is_logged_and_raised_unchanged(pkg_log):
    column = obj(1, "a", 2)
    with pytest.raises(TypeError, match="not supported between instances"):
        FC.is_num_column_categorical(column)
    levels = [r.levelno for r in pkg_log.records]
    assert levels[:3] == [logging.ERROR, logging.DEBUG, logging.DEBUG]
    assert pkg_log.records[0].getMessage() == "exception " and pkg_log.records[0].exc_info
    assert pkg_log.records[1].msg is np.ndarray


def test_unique_count_rule_uses_a_rebound_numpy(monkeypatch):
    class FakeNumpy:
        @staticmethod
        def unique(values):
            return [1, 2]

    monkeypatch.setattr(ak, "np", FakeNumpy)
    assert FC.is_num_column_categorical(np.arange(1000)) is True


# ---- categorical / numerical --------------------------------------------------

@pytest.mark.parametrize(
    "column, categorical",
    [
        (obj(*["w%d" % i for i in range(500)]), True),        # char_str: always
        (obj(*[str(i) for i in range(500)]), True),            # int_str: always
        (obj("1.5", "2.5"), False),                            # float_str: never
        (np.arange(1000) % 3, True),                           # int_num: the rule
        (np.arange(1000), False),
        (np.arange(1000) % 3 * 1.0, True),                     # float_int_num: the rule
        (np.array([0.5, 1.5] * 10), False),                    # float_num: never
        (np.array([True, False] * 10), False),                 # boolean: never
    ],
)
def test_is_column_categorical(column, categorical):
    assert FC.is_column_categorical(column) is categorical
    assert FC.is_numerical(column) is (not categorical)
    assert FC.is_column_not_categorical(column) is (not categorical)
    assert FC.is_dataset_for_classification(column) is categorical
    assert FC.is_dataset_for_classification(column, np.zeros((3, 3))) is categorical


def test_markers_are_dropped_before_the_rule():
    # 40 rows of 1..4 and 40 markers: 4 values in 40 rows passes only without the markers' rows
    column = obj(*([1, 2, 3, 4] * 10 + ["?"] * 40))
    assert ak.numpy_whatis(column, ak.global_missing_values_reference_list) == (["?"], "int_num")
    assert FC.is_column_categorical(column) is False  # 4 values, 40 rows, ratio 0.1
    column = obj(*([1, 2, 3, 4] * 10 + ["?"] * 60))
    assert FC.is_column_categorical(column) is False
    assert FC.is_column_categorical(obj(*([1, 2, 3] * 5 + ["?"] * 100))) is True  # 3 values, 15 rows


def test_nan_marker_does_not_filter_a_float_column():
    column = np.array([1.0, 2.0, 3.0, np.nan] * 10)
    markers = [np.nan]
    assert ak.numpy_whatis(column, markers) == ([np.nan], "float_int_num")
    # NaN rows stay: 4 values in 40 rows, ratio 0.1
    assert FC.is_column_categorical(column, markers) is False


def test_mult_cats():
    assert FC.is_column_categorical_mult_cats(obj("a", "b", "a", "b")) is False
    assert FC.is_column_categorical_mult_cats(obj("a", "b", "c")) is True
    assert FC.is_column_categorical_mult_cats(obj("a", "b", "?", "a")) is True  # the marker counts
    assert FC.is_column_categorical_mult_cats(np.arange(1000) % 3) is True
    assert FC.is_column_categorical_mult_cats(np.array([0.5, 1.5, 2.5])) is False


def test_finders():
    X = np.empty((30, 3), dtype=object)
    X[:, 0] = ["a", "b", "c"] * 10
    X[:, 1] = np.linspace(0, 1, 30)
    X[:, 2] = [1, 2] * 15
    assert FC.find_categorical_columns(X) == [0, 2]
    assert FC.find_numerical_columns(X) == [1]
    assert FC.find_categorical_columns(X[:, 0]) == [0] and FC.find_numerical_columns(X[:, 0]) == []
    assert FC.find_categorical_columns(np.empty((4, 0))) == []


# ---- data-set scans -----------------------------------------------------------

def test_dataset_scans():
    X = np.empty((4, 3), dtype=object)
    X[:, 0] = [1, 2, 3, 4]
    X[:, 1] = [1.5, "?", 2.5, 3.5]
    X[:, 2] = ["a", "b", "c", "d"]
    assert FC.is_dataset_missing(X) is False
    assert FC.get_dataset_missing_columns(X) == [1]
    assert FC.is_dataset_numeric(X) is False
    assert FC.get_dataset_non_numeric_columns(X) == [2]
    assert FC.is_dataset_preprocessed(X) is False
    numeric = X[:, :2]
    assert FC.is_dataset_numeric(numeric) is True and FC.is_dataset_preprocessed(numeric) is False
    clean = X[:, :1]
    assert FC.is_dataset_missing(clean) is True and FC.is_dataset_preprocessed(clean) is True
    assert FC.get_dataset_missing_columns(X[:, 1]) == [0]


def test_empty_dataset_types_nothing(monkeypatch):
    monkeypatch.setattr(ak, "numpy_whatis", None)
    X = np.empty((3, 0), dtype=object)
    assert FC.is_dataset_preprocessed(X) is True and FC.is_dataset_missing(X) is True
    assert FC.is_dataset_numeric(X) is True
    assert FC.get_dataset_missing_columns(X) == [] and FC.get_dataset_non_numeric_columns(X) == []


def test_bool_scans_stop_at_the_first_hit():
    X = np.empty((3, 2), dtype=object)
    X[:, 0] = ["?", 1, 2]
    X[:, 1] = [object(), object(), object()]  # would fail to sort
    assert FC.is_dataset_missing(X) is False
    with pytest.raises(Exception):
        FC.get_dataset_missing_columns(X)


def test_discovered_markers_stay_in_the_callers_list():
    X = np.empty((4, 2), dtype=object)
    X[:, 0] = ["1", "2", "3", "_"]
    X[:, 1] = ["4", "5", "_", "6"]
    markers = ["?"]
    assert FC.get_dataset_missing_columns(X, markers) == [0, 1]
    assert markers == ["?", "_"]
    assert FC.get_dataset_missing_columns(X) == [0, 1]  # the default tuple cannot grow


def test_is_column_datetime_follows_the_parser():
    assert FC.is_column_datetime(np.array(["2020-01-01", "2020-01-02"])) is True
    assert FC.is_column_datetime(np.array(["abc", "2020-01-02"])) is False


@pytest.mark.parametrize(
    "column",
    [
        np.random.default_rng(0).integers(-50, 50, 1000).astype(np.int8),
        np.random.default_rng(0).integers(0, 40, 1000).astype(np.uint64) + np.uint64(2**63),
        np.random.default_rng(0).integers(0, 40, 1000).astype(np.int16),
        np.random.default_rng(0).normal(size=1000).round(1).astype(np.float32),
        np.random.default_rng(0).normal(size=1000).round(1).astype(">f8"),
        np.random.default_rng(0).normal(size=(500, 4)).round(1)[:, ::2],
        np.concatenate([np.arange(40.0), [np.nan, -np.nan, -0.0, np.inf, -np.inf]]),
        np.random.default_rng(0).integers(0, 90, 1000)[::3],
    ],
)
def test_distinct_count_is_numpys(column):
    n = len(np.unique(column))
    assert n > 5 and len(column) >= 30
    # with a ratio limit above any ratio the rule reads: fewer distinct values than uni_max
    assert FC.is_num_column_categorical(column, n + 1, 2.0) is True
    assert FC.is_num_column_categorical(column, n, 2.0) is False
    assert FC.is_num_column_categorical(column, n - 0.5, 2.0) is False
    assert FC.is_num_column_categorical(column, n + 0.5, 2.0) is True


def test_boolean_bytes_count_as_numpy_reads_them():
    """Any non-zero byte of a boolean buffer is True: two distinct values here, not three."""
    column = np.array([1, 2, 0] * 20, dtype=np.uint8).view(bool)
    assert len(np.unique(column)) == 2
    assert FC.is_num_column_categorical(column, uni_ratio=0.0) is True


def test_masked_array_counts_as_numpy_sees_it():
    """numpy's unique of a masked array adds one value for the masked entries."""
    column = np.ma.array([1, 2] * 20, mask=[True] + [False] * 39)
    assert len(np.unique(column)) == 3
    assert FC.is_num_column_categorical(column, uni_ratio=0.01) is False
    assert FC.is_num_column_categorical(column.astype(float), uni_ratio=0.01) is False
