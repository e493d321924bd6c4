import inspect
import logging

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import column_checks as cc


def as_form(values, form):
    if form == "array":
        return np.asarray(values)
    if form == "series":
        return pd.Series(values)
    return pd.DataFrame({"c": values})


FORMS = ["array", "series", "frame"]


def test_module_surface():
    names = [
        "is_positive", "is_non_negative", "is_not_all_non_negative", "is_categorical",
        "is_lt80pc_unique_int", "is_constant", "is_categorical_mult_cats", "is_not_categorical",
        "is_string_in_datetime_format", "is_epoch", "is_longitude", "is_latitude", "is_distance",
    ]
    for name in names:
        assert callable(getattr(cc, name))
    assert str(inspect.signature(cc.is_categorical)) == "(dfc)"
    assert str(inspect.signature(cc.is_epoch)) == "(column)"
    assert str(inspect.signature(cc.is_longitude)) == "(column, name=None)"
    assert cc.logger is logging.getLogger("quarvel_libs")
    assert cc.FrameKit.FloatDataTypes() == ["float16", "float32", "float64"]


# ---- distinct-count tests ---------------------------------------------------

@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize(
    "rows, distinct, categorical, mult_cats, lt80, constant",
    [
        (1000, 19, True, True, True, False),
        (1000, 20, False, False, True, False),
        (100, 5, True, True, True, False),
        (100, 10, False, False, True, False),  # ratio 0.1 is not below 0.1
        (2, 2, True, False, False, False),  # two values: categorical at any length
        (1000, 2, True, False, True, False),
        (10, 1, False, False, True, True),  # ratio 0.1 again
        (11, 1, True, False, True, True),
        (10, 8, False, False, False, False),  # ratio 0.8 is not below 0.8
        (10, 7, False, False, True, False),
    ],
)
def test_distinct_count_predicates(form, rows, distinct, categorical, mult_cats, lt80, constant):
    dfc = as_form(np.arange(rows) % distinct, form)
    assert cc.is_categorical(dfc) is categorical
    assert cc.is_not_categorical(dfc) is (not categorical)
    assert cc.is_categorical_mult_cats(dfc) is mult_cats
    assert cc.is_lt80pc_unique_int(dfc) is lt80
    assert cc.is_constant(dfc) is constant


def test_float_values_count_like_integers():
    assert cc.is_lt80pc_unique_int(np.arange(10) % 7 + 0.5) is True
    assert cc.is_categorical(pd.Series([1.5, 2.5] * 3)) is True


@pytest.mark.parametrize("form", FORMS)
@pytest.mark.parametrize(
    "predicate",
    [cc.is_categorical, cc.is_lt80pc_unique_int, cc.is_categorical_mult_cats, cc.is_not_categorical],
)
def test_empty_column_divides_by_zero(form, predicate):
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        predicate(as_form(np.array([], dtype=float), form))


def test_empty_column_is_not_constant():
    assert cc.is_constant(np.array([])) is False


def test_dependent_predicates_call_module_names_at_call_time(monkeypatch):
    calls = []

    def fake(dfc):
        calls.append(dfc)
        return False

    monkeypatch.setattr(cc, "is_categorical", fake)
    col = np.array([1, 2])
    assert cc.is_not_categorical(col) is True
    assert cc.is_categorical_mult_cats(col) is False
    assert len(calls) == 2 and calls[0] is col


def test_unique_failure_is_logged_then_raised(pkg_log):
    col = pd.Series([1, "a"], dtype=object)
    with pytest.raises(TypeError):
        cc.is_categorical(col)
    records = [(r.levelno, r.msg) for r in pkg_log.records]
    assert records[0][0] == logging.ERROR and records[0][1] == "exception "
    assert pkg_log.records[0].exc_info[0] is TypeError
    assert [lvl for lvl, _ in records[1:]] == [logging.DEBUG] * 3
    assert records[1][1] is pd.Series and records[2][1] is col
    assert records[3][1] is np.False_  # isnull().any()


class Unarrayable:
    """np.unique of it raises the stored exception."""

    def __init__(self, error):
        self.error = error

    def __array__(self, dtype=None, copy=None):
        raise self.error

    def __len__(self):
        return 1


@pytest.mark.parametrize("predicate", [cc.is_categorical, cc.is_lt80pc_unique_int])
def test_original_exception_survives_failing_diagnostics(predicate, pkg_log):
    # neither a numpy array nor this object has isnull(): the last diagnostic fails
    boom = ValueError("boom")
    with pytest.raises(ValueError) as info:
        predicate(Unarrayable(boom))
    assert info.value is boom
    assert [r.levelno for r in pkg_log.records] == [logging.ERROR, logging.DEBUG, logging.DEBUG]

    pkg_log.clear()
    with pytest.raises(TypeError, match="not supported"):
        predicate(np.array([1, "a"], dtype=object))
    assert [r.levelno for r in pkg_log.records] == [logging.ERROR, logging.DEBUG, logging.DEBUG]


def test_non_exception_failures_are_not_logged(pkg_log):
    with pytest.raises(KeyboardInterrupt):
        cc.is_categorical(Unarrayable(KeyboardInterrupt()))
    assert pkg_log.records == []


# ---- sign tests ---------------------------------------------------------------

@pytest.mark.parametrize(
    "predicate, values, expected",
    [
        (cc.is_positive, [1, 2], True),
        (cc.is_positive, [0, 1], False),
        (cc.is_non_negative, [0, 1], True),
        (cc.is_non_negative, [-1, 1], False),
        (cc.is_positive, [1.0, np.nan], False),
        (cc.is_non_negative, [1.0, np.nan], False),
    ],
)
def test_sign_tests_return_numpy_comparison(predicate, values, expected):
    result = predicate(np.array(values))
    assert type(result) is np.bool_ and bool(result) is expected
    assert result is not expected  # not the True / False object
    assert type(predicate(pd.Series(values))) is np.bool_


def test_sign_tests_of_a_frame_compare_per_column():
    result = cc.is_positive(pd.DataFrame({"a": [1, 2]}))
    pd.testing.assert_series_equal(result, pd.Series([True], index=["a"]))
    result = cc.is_non_negative(pd.DataFrame({"a": [0, 5], "b": [-1, 3]}))
    pd.testing.assert_series_equal(result, pd.Series([True, False], index=["a", "b"]))


@pytest.mark.parametrize("values, expected", [([-1, 2], True), ([0, 2], False), ([1.0, 2.0], False)])
def test_not_all_non_negative_of_a_frame(values, expected):
    assert cc.is_not_all_non_negative(pd.DataFrame({"c": values})) is expected


@pytest.mark.parametrize("form", ["array", "series"])
def test_not_all_non_negative_needs_a_frame(form):
    with pytest.raises(AttributeError, match="bool"):
        cc.is_not_all_non_negative(as_form([1, 2], form))


def test_sign_tests_read_np_at_call_time(monkeypatch):
    class FakeNp:
        @staticmethod
        def min(dfc):
            return -5

    monkeypatch.setattr(cc, "np", FakeNp)
    assert cc.is_positive([1, 2]) is False
    assert cc.is_positive(pd.DataFrame({"a": [1, 2]})) is False


# ---- date-format and name tests -----------------------------------------------

@pytest.mark.parametrize(
    "column, expected",
    [
        (pd.Series(["2020-01-31", "2021-02-03"]), True),
        (pd.Series(["2020-01-31", "not a date"]), False),
        (pd.Series(pd.to_datetime(["2020-01-31"])), True),
        (pd.Series(pd.to_datetime(["2020-01-31"])).dt.tz_localize("UTC"), False),
        (pd.Series([20200131]), False),
        (np.array(["2020-01-31"]), False),  # numpy string dtype
        (np.array(["2020-01-31"], dtype=object), True),
        (pd.Series(["2020-01-31T10:00:00+02:00", "2021-02-03T10:00:00-04:00"]), True),  # read with utc=True
        (pd.Series(["2020-01-31", "9999-12-31"]), False),  # beyond the nanosecond range
        (pd.Series(pd.to_datetime(["2020-01-31"]).as_unit("ns")), True),
    ],
)
def test_string_in_datetime_format(column, expected):
    assert cc.is_string_in_datetime_format(column) is expected


class FakePd:
    def __init__(self, error):
        self.error, self.calls = error, 0

    def to_datetime(self, column):
        self.calls += 1
        raise self.error


def test_datetime_format_parses_only_object_and_datetime_columns(monkeypatch):
    fake = FakePd(ValueError())
    monkeypatch.setattr(cc, "pd", fake)
    assert cc.is_string_in_datetime_format(pd.Series([1, 2])) is False
    assert fake.calls == 0
    assert cc.is_string_in_datetime_format(pd.Series(["x"])) is False
    assert fake.calls == 1


@pytest.mark.parametrize("error", [KeyboardInterrupt(), SystemExit()])
def test_datetime_format_lets_interrupts_through(monkeypatch, error):
    monkeypatch.setattr(cc, "pd", FakePd(error))
    with pytest.raises(type(error)):
        cc.is_string_in_datetime_format(pd.Series(["2020-01-31"]))


@pytest.mark.parametrize(
    "dtype, name, expected",
    [
        ("int64", "created__dt", True),
        ("int64", "Created_DATE", True),
        ("int64", "unix_epoch", True),
        ("int64", "pickup_Time", True),
        ("int64", "CREATED__DT", False),
        ("int64", None, False),
        ("int64", "amount", False),
        ("int32", "created_date", False),
        ("float64", "created_date", False),
    ],
)
def test_is_epoch(dtype, name, expected):
    assert cc.is_epoch(pd.Series([1, 2], dtype=dtype, name=name)) is expected


@pytest.mark.parametrize(
    "dtype, name, expected",
    [
        ("float64", "trip_distance", True),
        ("float32", "trip_distance (km)", True),
        ("int64", "distance", True),
        ("uint8", "distance", True),
        ("float64", "Distance", False),
        ("float64", "x (distance)", False),
        ("bool", "distance", False),
        ("object", "distance", False),
    ],
)
def test_is_distance(dtype, name, expected):
    assert cc.is_distance(pd.Series([1, 0], dtype=dtype, name=name)) is expected


@pytest.mark.parametrize("predicate", [cc.is_epoch, cc.is_distance])
def test_name_tests_need_a_name_once_dtype_passes(predicate):
    with pytest.raises(AttributeError, match="name"):
        predicate(np.array([1, 2], dtype=np.int64))
    assert predicate(np.array([True])) is False


@pytest.mark.parametrize(
    "predicate", [cc.is_string_in_datetime_format, cc.is_epoch, cc.is_longitude, cc.is_distance]
)
def test_name_tests_refuse_a_frame(predicate):
    with pytest.raises(AttributeError):
        predicate(pd.DataFrame({"a": [1.0]}))


LON = "pickup_longitude (deg)"


@pytest.mark.parametrize("dtype", ["float64", "float32", "object"])  # native and apply paths
@pytest.mark.parametrize(
    "values, name, expected",
    [
        (np.linspace(-74, -73, 50), LON, True),
        ([180.0, 180.0], LON, True),
        ([-180.0], "long", True),
        ([200.0], LON, False),
        ([np.nan], LON, False),
        ([-74.0], "Longitude", False),  # case-sensitive
        ([-74.0], "(longitude)", False),  # empty name part
    ],
)
def test_is_longitude(dtype, values, name, expected):
    column = pd.Series(values, name=name).astype(dtype)
    assert cc.is_longitude(column) is expected


@pytest.mark.parametrize("dtype", ["float64", "float32", "object"])
@pytest.mark.parametrize(
    "values, name, expected",
    [
        ([40.7, 41.0], "pickup_latitude", True),
        ([90.0, -90.0], "lat", True),
        ([90.5], "lat", False),
        ([-74.0], "LAT", False),
    ],
)
def test_is_latitude(dtype, values, name, expected):
    column = pd.Series(values, name=name).astype(dtype)
    assert cc.is_latitude(column) is expected


def test_coordinate_name_argument_overrides_series_name():
    column = pd.Series([10.0, 20.0], name="x")
    assert cc.is_longitude(column) is False
    assert cc.is_longitude(column, name="longitude") is True
    assert cc.is_latitude(column, "lat (deg)") is True
    assert cc.is_latitude(pd.Series([10.0], name="lat"), name="x") is False


def test_coordinate_float_test():
    # an int column whose first element is not a float fails whatever its values
    assert cc.is_longitude(pd.Series([1, 2], name="longitude")) is False
    # the first element alone can pass the float test of an object column
    assert cc.is_longitude(pd.Series([1.0, 2], dtype=object, name="longitude")) is True
    mixed = pd.Series([1.0, "east"], dtype=object, name="longitude")
    with pytest.raises(TypeError):
        cc.is_longitude(mixed)


def test_coordinate_key_zero_and_arrays():
    with pytest.raises(KeyError):
        cc.is_longitude(pd.Series([1.0], index=[5], name="longitude"))
    with pytest.raises(KeyError):
        cc.is_latitude(pd.Series([], dtype=float, name="lat"))
    with pytest.raises(AttributeError, match="name"):
        cc.is_longitude(np.array([1.0]))
    with pytest.raises(AttributeError, match="sample"):
        cc.is_longitude(np.array([1.0]), name="longitude")


def test_coordinate_sample_draws_from_numpy_global_state():
    column = pd.Series(np.linspace(-10, 10, 30), name="lat")
    np.random.seed(3)
    assert cc.is_latitude(column) is True
    after_ours = np.random.random()
    np.random.seed(3)
    column.sample(1000, replace=True)
    assert np.random.random() == after_ours


def test_range_sample_keeps_apply_semantics_for_series_subclasses():
    class Tagged(pd.Series):
        @property
        def _constructor(self):
            return Tagged

    assert cc.is_longitude(Tagged([179.0, -179.0], name="long")) is True
    assert cc.is_longitude(Tagged([179.0, np.nan], name="long")) is False


def test_tests_that_never_read_pd_ignore_its_binding(monkeypatch):
    monkeypatch.setattr(cc, "pd", object())
    assert cc.is_longitude(pd.Series([-74.0, -73.5], name="long")) is True
    assert cc.is_latitude(pd.Series([91.0], name="lat")) is False
    assert bool(cc.is_positive(np.array([1, 2]))) is True
    pd.testing.assert_series_equal(cc.is_positive(pd.DataFrame({"a": [1, 2]})), pd.Series([True], index=["a"]))


def test_date_parsing_adds_no_pandas_format_warning():
    import warnings

    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert cc.is_string_in_datetime_format(pd.Series(["red", "blue"], dtype=object)) is False
