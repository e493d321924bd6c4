import inspect
import logging

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.transformers.date_time import calendar_ops, clock_parts
from quarvel_libs.transformers.date_time.calendar_ops import apply_date_aggregations

ALL_FOURTEEN = ["Datetime", "DateToFloatTimestamp", "DateToTimestamp", "Timestamp", "FloatTimestamp", "Year", "Month",
                "Week", "DayOfYear", "DayOfMonth", "DayOfWeek", "Hour", "Minute", "Second"]
CLASS_OF = {
    "Datetime": "DatetimeExtractTransformer", "DateToFloatTimestamp": "DateToFloatTimestampTransformer",
    "DateToTimestamp": "DateToTimestampTransformer", "Timestamp": "TimestampExtractTransformer",
    "FloatTimestamp": "FloatTimestampExtractTransformer32", "Year": "YearExtractTransformer",
    "Month": "MonthExtractTransformer", "Week": "WeekExtractTransformer", "DayOfYear": "DayOfYearExtractTransformer",
    "DayOfMonth": "DayExtractTransformer", "DayOfWeek": "DayOfWeekExtractTransformer",
    "Hour": "HourExtractTransformer", "Minute": "MinuteExtractTransformer", "Second": "SecondExtractTransformer",
}


@pytest.fixture
def orders():
    X = np.array([[1, "2019-01-01", 5.0], [2, "2020-06-15", 6.0], [3, "2021-12-31", 7.0]], dtype=object)
    return X, ["id", "order_date", "amount"]


def chain(X, indices, names, delete):
    """The extractors one after the other, as the letter runs them."""
    for k, name in enumerate(names):
        X = getattr(clock_parts, CLASS_OF[name])(cols_to_be_transformed=indices,
                                                delete_source_columns=delete and k == len(names) - 1).fit_transform(X)
    return X


def same_cells(A, B):
    assert A.shape == B.shape and A.dtype == B.dtype
    for a, b in zip(A.ravel(), B.ravel()):
        assert type(a) is type(b) and (a == b or (a != a and b != b)), (a, b)


def test_module_shape():
    assert calendar_ops.__all__ == ["apply_date_aggregations"]
    assert "DateToSecondsTransformer" not in vars(calendar_ops)
    assert str(inspect.signature(apply_date_aggregations)) == (
        "(X: numpy.ndarray, date_column_indices: List[int], options: List[str], delete_source_columns: bool = True, "
        "column_headers_list: List[str] = None, one_timestamp_type_flag: bool = True, "
        "float32_processing_flag: bool = True) -> Tuple[numpy.ndarray, list]"
    )


def test_all_options_run_in_table_order(orders):
    X, headers = orders
    Y, names = apply_date_aggregations(X, [1], ["all"], column_headers_list=headers)
    assert names == ["id", "amount"] + [f"NewDateFeature_{k}_{o}(order_date)" for k, o in enumerate(ALL_FOURTEEN[4:])]
    same_cells(Y, chain(X, [1], ALL_FOURTEEN[4:], True))
    assert Y[:, 2].tolist() == [float(np.float32(s)) for s in (1546300800, 1592179200, 1640908800)]
    Y14, names14 = apply_date_aggregations(X, [1], ["all"], column_headers_list=headers, one_timestamp_type_flag=False)
    assert Y14.shape == (3, 16) and names14[-1] == "NewDateFeature_13_Second(order_date)"
    same_cells(Y14, chain(X, [1], ALL_FOURTEEN, True))


def test_option_order_headers_and_deletion():
    X = np.array([["2020-01-01 10:00:05", 7, "2021-03-04 00:00:09"]] * 2, dtype=object)
    Y, names = apply_date_aggregations(X, [0, 2], ["Second", "Year"], column_headers_list=["start", "id", "end"])
    assert names == ["id", "NewDateFeature_0_Year(start)", "NewDateFeature_1_Year(end)",
                     "NewDateFeature_2_Second(start)", "NewDateFeature_3_Second(end)"]
    assert Y.tolist() == [[7, 2020, 2021, 5, 9]] * 2


@pytest.mark.parametrize(
    "options, delete, width, warnings",
    [
        (["Year", "Yeer"], True, 3, ["\nYeer: Invalid aggregation"]),
        (["Yeer"], True, None, ["\nYeer: Invalid aggregation", "Valid date aggregations:", str(ALL_FOURTEEN),
                                "No valid date aggregations were found in options. No transforms are applied"]),
        (["Yeer"], False, None, []),
        (["Year", "Year"], True, 3, []),
        (["Year"], False, 4, []),
        (["all", "Yeer"], True, 12, []),
    ],
)
def test_validation_of_options(orders, pkg_log, options, delete, width, warnings):
    X, headers = orders
    Y, names = apply_date_aggregations(X, [1], options, delete_source_columns=delete, column_headers_list=headers)
    assert [r.getMessage() for r in pkg_log.records if r.levelno == logging.WARNING] == warnings
    if width is None:
        assert Y is X and names == headers and names is not headers
    else:
        assert Y.shape == (3, width) and len(names) == width
        assert ("order_date" in names) is (not delete)


@pytest.mark.parametrize("indices", [[], None])
@pytest.mark.parametrize("headers", [None, [], ["a", "b", "c"]])
def test_nothing_to_do(orders, indices, headers):
    X, _ = orders
    Y, names = apply_date_aggregations(X, indices, ["all"], column_headers_list=headers)
    assert Y is X and names == (headers or []) and names is not headers


def test_without_headers_and_float64_timestamps(orders):
    X, _ = orders
    Y, names = apply_date_aggregations(X, [1], ["FloatTimestamp"], float32_processing_flag=False)
    assert names == [] and Y[:, -1].tolist() == [1546300800e9, 1592179200e9, 1640908800e9]


@pytest.mark.parametrize(
    "options, error",
    [(None, TypeError), ([3], TypeError)],
)
def test_bad_options(orders, options, error):
    with pytest.raises(error):
        apply_date_aggregations(orders[0], [1], options)


def test_short_headers_and_unreadable_dates(orders):
    X, _ = orders
    with pytest.raises(IndexError):
        apply_date_aggregations(X, [1], ["Year"], column_headers_list=["id"])
    X[1, 1] = "soon"
    with pytest.raises(ValueError, match="soon"):
        apply_date_aggregations(X, [1], ["Year"])


# ---- the one-pass chain gives what the chain of extractors gives --------------------

def random_times(n, seed, missing):
    rng = np.random.default_rng(seed)
    nanos = rng.integers(pd.Timestamp("1678-01-01").value, pd.Timestamp("2261-12-31").value, n)
    texts = np.array(pd.DatetimeIndex(nanos).floor("s").strftime("%Y-%m-%d %H:%M:%S"), dtype=object)
    texts[rng.random(n) < missing] = None
    return np.column_stack([texts, np.arange(n).astype(object)])


def dense_times(n, seed, days, with_time):
    """Many rows over few days (fewer than rows), around 1970 and an ISO week 53."""
    rng = np.random.default_rng(seed)
    start = pd.Timestamp("1969-12-20").value
    step = 86_400 * 10**9 if not with_time else 10**9
    nanos = start + rng.integers(0, days * 86_400 * 10**9 // step, n) * step
    texts = np.array(pd.DatetimeIndex(nanos).strftime("%Y-%m-%d %H:%M:%S" if with_time else "%Y-%m-%d"),
                     dtype=object)
    texts[rng.random(n) < 0.03] = None
    return np.column_stack([texts, np.arange(n).astype(object)])


CHAIN_CASES = {
    "dense_days": dense_times(3000, 2, 800, False),
    "dense_times": dense_times(3000, 3, 800, True),
    "random_times": random_times(2000, 0, 0.05),
    "random_times_complete": random_times(2000, 1, 0.0),
    "time_zones": np.array([[pd.Timestamp("2021-03-28 01:30", tz="Europe/Berlin"), 1],
                            [pd.Timestamp("2021-10-31 12:30", tz="Europe/Berlin"), 2]], dtype=object),
    "iso_dates_with_missing": np.array([[i, d, "x"] for i, d in enumerate(
        ["2019-01-01", None, "2020-02-29", np.nan, "", "2021-12-31"])], dtype=object),
    "datetimes": np.array([["2019-01-01 10:11:12", 1], ["2020-02-29 23:59:59", 2]], dtype=object),
    "pandas_parsed_texts": np.array([["Jan 5 2020", 1], ["Feb 7 2021", 2]], dtype=object),
    "iso_one_offset": np.array([["2019-01-01T10:11:12+05:30", 1], ["2020-02-29T23:59:59+05:30", 2],
                                [None, 3]], dtype=object),
    "iso_mixed_offsets": np.array([["2019-01-01 10:11:12.5Z", 1], ["2020-02-29 23:59:59.25-04:00", 2]], dtype=object),
    "timestamps": np.array([[np.datetime64("2020-01-01T10:00"), 1], [np.datetime64("2021-05-01"), 2]], dtype=object),
}


@pytest.mark.parametrize("X", CHAIN_CASES.values(), ids=CHAIN_CASES.keys())
@pytest.mark.parametrize("delete", [True, False])
@pytest.mark.parametrize("options", [["all"], ALL_FOURTEEN])
def test_one_pass_equals_the_chain(X, delete, options):
    Y, _ = apply_date_aggregations(X, [1], options, delete_source_columns=delete, one_timestamp_type_flag=False)
    names = ALL_FOURTEEN
    same_cells(Y, chain(X, [1], names, delete))


def test_repeated_and_several_positions():
    X = np.array([["2019-01-01", "2020-05-06", 3]] * 3, dtype=object)
    Y, _ = apply_date_aggregations(X, [1, 0, 1], ["Year", "Month"])
    same_cells(Y, chain(X, [1, 0, 1], ["Year", "Month"], True))
    assert Y.shape == (3, 7)
    assert Y[0, 1] is Y[1, 1]  # one pass: equal numbers of a column share one object


def test_rebound_classes_and_other_arrays_run_the_chain(orders, monkeypatch):
    X, headers = orders
    calls = []

    class Year(clock_parts.YearExtractTransformer):
        def transform(self, X):
            calls.append(X.shape)
            return super().transform(X)

    monkeypatch.setattr(calendar_ops, "YearExtractTransformer", Year)
    Y, _ = apply_date_aggregations(X, [1], ["Month", "Year"])
    assert calls == [(3, 3)]  # Year runs first, on the input
    same_cells(Y, chain(X, [1], ["Year", "Month"], True))
    texts = np.array([["2019-01-01", "a"], ["2020-01-01", "b"]])
    Y, _ = apply_date_aggregations(texts, [0], ["Month"])
    np.testing.assert_array_equal(Y, chain(texts, [0], ["Month"], True))
    assert Y.dtype == chain(texts, [0], ["Month"], True).dtype


def test_patched_base_constructor_runs_the_chain(monkeypatch):
    from quarvel_libs.transformers.lean_field_applier import LeanFieldApplier

    X = np.array([["2019-01-01", "2020-05-06", 3]] * 3, dtype=object)
    built, original = [], LeanFieldApplier.__init__

    def init(self, *args, **kwargs):
        built.append(type(self).__name__)
        original(self, *args, **kwargs)

    monkeypatch.setattr(LeanFieldApplier, "__init__", init)
    Y, _ = apply_date_aggregations(X, [1, 0], ["Year", "Month"])
    assert built == ["YearExtractTransformer", "MonthExtractTransformer"]
    same_cells(Y, chain(X, [1, 0], ["Year", "Month"], True))
    assert Y[0, 1] is not Y[1, 1]  # each extractor's own numbers, not one pass's shared ones


@pytest.mark.parametrize("owner, name", [("LeanFieldApplier", "perform_transformation"), ("FieldApplier", "transform"),
                                         ("clock_parts", "_month")])
def test_patched_operations_and_functions_run_the_chain(owner, name, monkeypatch):
    from quarvel_libs.transformers import lean_field_applier

    holder = clock_parts if owner == "clock_parts" else getattr(lean_field_applier, owner, None)
    if holder is None:  # FieldApplier, a base of LeanFieldApplier
        holder = next(c for c in lean_field_applier.LeanFieldApplier.__mro__ if c.__name__ == owner)
    original, calls = getattr(holder, name), []

    def patched(*args, **kwargs):
        calls.append(name)
        return original(*args, **kwargs)

    monkeypatch.setattr(holder, name, patched)
    X = np.array([["2019-01-01T10:00:00+02:00", 1], ["2020-05-06T11:00:00-04:00", 2]], dtype=object)
    Y, _ = apply_date_aggregations(X, [0], ["Year", "Month"])
    assert calls
    same_cells(Y, chain(X, [0], ["Year", "Month"], True))


def layouts():
    base = np.array([["2019-01-01", "2020-05-06", "2021-07-08"]] * 4, dtype=object)
    return {"C": base, "fortran": np.asfortranarray(base), "strided": np.tile(base, (2, 2))[::2, ::2],
            "fortran_strided": np.asfortranarray(np.tile(base, (2, 2)))[::2, ::2], "reversed": base[::-1, ::-1],
            "broadcast_rows": np.broadcast_to(base[0], (4, 3)), "one_column": base[:, :1].copy(), "one_row": base[:1],
            # rows over several of the stacking's row blocks, each cell its own object
            "long_fortran": np.asfortranarray(np.array([[f"20{i % 30:02}-01-0{i % 9 + 1}", f"2020-02-{i % 28 + 1:02}", f"c{i}"]
                                                        for i in range(9000)], dtype=object))}


@pytest.mark.parametrize("layout", layouts().keys())
@pytest.mark.parametrize("columns", [[0], [1, 0]])
@pytest.mark.parametrize("delete", [False, True])
def test_one_pass_keeps_the_chains_memory_order(layout, columns, delete, monkeypatch):
    """column_stack follows X's order and np.delete of several positions
    selects by a mask: the one pass returns the order numpy gives the chain."""
    X = layouts()[layout]
    columns = [j for j in columns if j < X.shape[1]]
    Y, _ = apply_date_aggregations(X, columns, ["Year", "Month"], delete_source_columns=delete)
    own = clock_parts.YearExtractTransformer.__init__
    monkeypatch.setattr(clock_parts.YearExtractTransformer, "__init__", lambda s, *a, **k: own(s, *a, **k))
    Z, _ = apply_date_aggregations(X, columns, ["Year", "Month"], delete_source_columns=delete)
    same_cells(Y, Z)
    assert (Y.flags.c_contiguous, Y.flags.f_contiguous) == (Z.flags.c_contiguous, Z.flags.f_contiguous)
    kept = [y is z for y, z in zip(Y.ravel(), Z.ravel()) if isinstance(z, str)]
    assert all(kept)  # the kept columns hold X's very objects
