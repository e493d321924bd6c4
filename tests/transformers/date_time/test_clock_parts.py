import copy
import pickle
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st
from sklearn.base import clone

from quarvel_libs.transformers.date_time import clock_parts
from quarvel_libs.transformers.lean_field_applier import LeanFieldApplier

CLASS_NAMES = [
    "DayExtractTransformer", "HourExtractTransformer", "DayOfWeekExtractTransformer", "DayOfYearExtractTransformer",
    "WeekExtractTransformer", "MonthExtractTransformer", "YearExtractTransformer", "SecondExtractTransformer",
    "MinuteExtractTransformer", "DateToSecondsTransformer", "DateToFloatTimestampTransformer",
    "DateToTimestampTransformer", "TimestampExtractTransformer", "FloatTimestampExtractTransformer",
    "DatetimeExtractTransformer", "FloatTimestampExtractTransformer32",
]
CLASSES = [getattr(clock_parts, name) for name in CLASS_NAMES]


def one_column(*values):
    return np.array([[v] for v in values], dtype=object)


def test_module_namespace_and_classes():
    public = [k for k in vars(clock_parts) if not k.startswith("_")]
    assert public == ["np", "pd", "LeanFieldApplier", "datetime", *CLASS_NAMES]
    assert clock_parts.datetime.__name__ == "datetime" and isinstance(clock_parts.datetime, type)
    for cls in CLASSES:
        assert cls.__bases__ == (LeanFieldApplier,)
        assert [k for k, v in vars(cls).items() if callable(v)] == ["__init__"]
        assert cls.__doc__ is None


@pytest.mark.parametrize("cls", CLASSES, ids=CLASS_NAMES)
def test_every_extractor_pickles_clones_and_copies(cls):
    t = cls([0], delete_source_columns=True)
    assert t.cols_to_be_transformed == [0] and t.pass_x_and_col_ref_only is False
    X = one_column("2021-03-04 05:06:07", "2020-12-31 23:59:58")
    expected = t.fit_transform(X)
    for other in (pickle.loads(pickle.dumps(t)), copy.deepcopy(t), clone(t, safe=False)):
        assert type(other) is cls and other.func is t.func
        assert other.cols_to_be_transformed == [0] and other.delete_source_columns is True
        np.testing.assert_array_equal(other.fit_transform(X), expected)


@pytest.mark.parametrize(
    "name, text, expected",
    [
        ("DayExtractTransformer", "2021-03-04", 4),
        ("DayOfWeekExtractTransformer", "2024-01-01", 0),
        ("WeekExtractTransformer", "2021-01-01", 53),
        ("DayOfYearExtractTransformer", "2020-12-31", 366),
        ("HourExtractTransformer", "2021-03-04 05:06:07", 5),
        ("MinuteExtractTransformer", "2021-03-04 05:06:07", 6),
        ("SecondExtractTransformer", "2021-03-04 05:06:07", 7),
        ("MonthExtractTransformer", "2021-03-04", 3),
        ("YearExtractTransformer", "2021-03-04", 2021),
        ("TimestampExtractTransformer", "1970-01-01 00:00:01", 1000000000),
        ("DateToTimestampTransformer", "1970-01-01 00:00:01", 1000000000),
        ("DateToFloatTimestampTransformer", "1970-01-01 00:00:01", 1e9),
        ("FloatTimestampExtractTransformer", "1970-01-01 00:00:01", 1e9),
        ("FloatTimestampExtractTransformer32", "1970-01-01 00:00:01", 1.0),
        ("DateToSecondsTransformer", "1970-01-01 00:00:01", 1.0),
        ("DatetimeExtractTransformer", "1970-01-01 00:00:01", 1000000000),  # datetime64[ns] as an object
    ],
)
def test_values_of_each_part(name, text, expected):
    X = np.array([["x", 7, text]] * 3, dtype=object)
    Y = getattr(clock_parts, name)(2).fit_transform(X)
    assert Y.shape == (3, 4)
    assert list(Y[:, -1]) == [expected] * 3
    assert type(Y[0, -1]) is type(expected)
    assert X[0, 2] == text  # the input stays as it was


def test_value_widths():
    x = np.array(["1970-01-01 00:00:01", "2021-01-01 00:00:00"], dtype=object)
    assert clock_parts._asi8(x).dtype == np.int64
    assert clock_parts._values_as_float(x).dtype == np.float64
    assert clock_parts._float32_seconds(x).dtype == np.float32
    assert clock_parts._iso_week(x).dtype == np.int64


def test_seconds_since_epoch_on_many_rows():
    # A scalar epoch: the one-row reference would not broadcast to several rows.
    x = np.array(["1970-01-01 00:00:01", "1970-01-02 00:00:00", None], dtype=object)
    out = clock_parts.DateToSecondsTransformer(0).fit_transform(x.reshape(-1, 1))
    assert out[:2, 1].tolist() == [1.0, 86400.0] and np.isnan(out[2, 1])


def test_month_with_and_without_deletion():
    X = np.array([["2021-03-04", "a", "b", "2020-11-01"]] * 2, dtype=object)
    Y = clock_parts.MonthExtractTransformer([0, 3], delete_source_columns=True).fit_transform(X)
    assert Y.tolist() == [["a", "b", 3, 11]] * 2
    assert clock_parts.MonthExtractTransformer([0, 3]).fit_transform(X).shape == (2, 6)


def test_float_widths_round_as_their_types():
    # 24 significant bits above 2**30 seconds: multiples of 128.
    x = np.array(["2004-01-10 13:37:04", "2004-01-10 13:38:00"], dtype=object)
    seconds = clock_parts._float32_seconds(x)
    assert seconds[0] == seconds[1] and seconds[0] % 128 == 0
    # 53 bits above 2**60 nanoseconds: multiples of 256.
    t = pd.Timestamp(2**60 + 100, unit="ns")
    assert clock_parts._asi8_as_float(np.array([t], dtype=object))[0] % 256 == 0


def test_time_zones_wall_clock_against_utc():
    x = np.array([pd.Timestamp("2021-01-01 10:00", tz="Europe/Berlin")], dtype=object)
    assert clock_parts._float32_seconds(x)[0] == np.float32(pd.Timestamp("2021-01-01 10:00").value / 1e9)
    assert clock_parts._asi8(x)[0] == pd.Timestamp("2021-01-01 09:00").value


def test_missing_entries_follow_pandas():
    x = np.array(["2021-03-04", None, np.nan, ""], dtype=object)
    assert clock_parts._year(x).tolist()[0] == 2021 and np.isnan(clock_parts._year(x)[1:]).all()
    assert np.isnan(clock_parts._iso_week(x)[1:]).all()


def test_unreadable_entry_raises_and_is_invalid(pkg_log):
    X = one_column("2021-03-04", "not a date")
    t = clock_parts.DayExtractTransformer(0)
    with pytest.raises(ValueError):
        t.fit_transform(X)
    assert t.is_valid(X) is False
    assert len(pkg_log.records) == 1


@pytest.mark.parametrize(
    "build, error",
    [
        (lambda: clock_parts.DayExtractTransformer(cols_to_be_transformed=1, func=len), TypeError),
        (lambda: clock_parts.HourExtractTransformer([(0, 1)]).transform(np.zeros((2, 2), object)), TypeError),
        (lambda: clock_parts.HourExtractTransformer([0], pass_x_and_col_ref_only=True).transform(
            one_column("2021-03-04")), TypeError),
        (lambda: clock_parts.DayExtractTransformer(), TypeError),
    ],
)
def test_arguments_the_function_cannot_take(build, error):
    with pytest.raises(error):
        build()


# ---- the native ISO parse gives what pandas gives -------------------------------

def _dates(n, seed, with_time):
    rng = np.random.default_rng(seed)
    base = np.datetime64("1900-01-01T00:00:00") if with_time else np.datetime64("1900-01-01")
    span = 360 * 365 * (86400 if with_time else 1)
    values = (base + rng.integers(0, span, n)).astype(str).astype(object)
    return values


PARSE_CASES = {
    "dates": _dates(500, 0, False),
    "datetimes_T": _dates(500, 1, True),
    "datetimes_space": np.array([s.replace("T", " ") for s in _dates(500, 2, True)], dtype=object),
    "missing_first": np.array([None, np.nan, "", "2021-02-28", "2020-02-29"], dtype=object),
    "all_missing": np.array([None, np.nan], dtype=object),
    "range_edges": np.array(["1678-01-01", "2261-12-31"], dtype=object),
    "out_of_range": np.array(["1677-09-22", "2262-04-10"], dtype=object),
    "nat_text": np.array(["2021-01-01", "NaT"], dtype=object),
    "month_first": np.array(["01-02-2021", "12-02-2021"], dtype=object),
    "fraction": np.array(["2021-01-01 10:00:00.5"], dtype=object),
    "offset": np.array(["2021-01-01T10:00:00+01:00"], dtype=object),
    "offset_zero_forms": np.array(["2021-01-01 10:00:00Z", "2021-06-01 10:00:00-00:00", None], dtype=object),
    "offset_fractions": np.array(["2021-01-01T10:00:00.5-04:30", "2021-06-01T10:00:00.123456789-04:30"],
                                 dtype=object),
    "datetime_objects": np.array([pd.Timestamp("2021-01-01"), "2021-01-02"], dtype=object),
    "numbers": np.array([1, 2], dtype=object),
    "unicode_digits": np.array(["２０２１-01-01"], dtype=object),
    "texts_U": np.array(["2021-01-01", "2021-01-02"]),
}
BAD_CASES = {
    "mixed_forms": np.array(["2021-01-01", "2021-01-02 10:00:00"], dtype=object),
    "day_first_later": np.array(["01-02-2021", "13-02-2021"], dtype=object),
    "invalid_day": np.array(["2021-02-29"], dtype=object),
    "invalid_later": np.array(["2021-02-01", "2021-13-01"], dtype=object),
    "hour_24": np.array(["2021-02-01 24:00:00"], dtype=object),
    "offset_later_malformed": np.array(["2021-02-01T10:00:00+05:00", "2021-02-01T10:00:00+518:00"], dtype=object),
    "offset_later_missing": np.array(["2021-02-01T10:00:00+05:00", "2021-02-01T10:00:00"], dtype=object),
    "fraction_later_missing": np.array(["2021-02-01T10:00:00.5", "2021-02-01T10:00:00"], dtype=object),
    "word": np.array(["2021-02-01", "soon"], dtype=object),
}


@pytest.mark.parametrize("column", PARSE_CASES.values(), ids=PARSE_CASES.keys())
def test_parse_matches_pandas(column):
    # In nanoseconds, which pandas 3 no longer gives texts and datetime64 objects by itself.
    expected = pd.to_datetime(column, format=None).as_unit("ns")
    pd.testing.assert_index_equal(clock_parts._parsed(column), expected, exact=True)


@pytest.mark.parametrize("column", BAD_CASES.values(), ids=BAD_CASES.keys())
def test_parse_raises_as_pandas(column):
    with pytest.raises(Exception) as ours:
        clock_parts._parsed(column)
    with pytest.raises(Exception) as theirs:
        pd.to_datetime(column)
    assert type(ours.value) is type(theirs.value) and str(ours.value) == str(theirs.value)


# ---- ISO texts as pandas reads them ---------------------------------------------
# The column's parse is native for ISO texts; pandas itself is the reference.

# pandas' warnings that the date features do not pass on (every other warning fails the test).
SILENCED = ("Could not infer format", "In a future version of pandas, parsing datetimes with mixed time zones")


def pandas_reading(column):
    """pd.to_datetime(column) in nanoseconds; different offsets as naive UTC instants."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            t = pd.to_datetime(column)
        except ValueError as e:
            if "utc=True" not in str(e):
                raise
            t = None
        if t is None or t.dtype == object:
            t = pd.to_datetime(column, utc=True).tz_localize(None)
    assert all(str(w.message).startswith(SILENCED) for w in caught), [str(w.message) for w in caught]
    return t.as_unit("ns")


@st.composite
def iso_columns(draw):
    """Columns of the forms the native read takes, now and then with an entry
    of another form, a missing entry or an offset out of range."""
    separator = draw(st.sampled_from(["T", " ", None]))
    digits = draw(st.sampled_from([0, 1, 3, 6, 9]))
    zoned = draw(st.booleans())
    offsets = draw(st.lists(st.integers(-23 * 60 - 59, 23 * 60 + 59), min_size=1, max_size=3))
    rows = []
    for _ in range(draw(st.integers(1, 8))):
        kind = draw(st.sampled_from(["text"] * 6 + ["missing", "odd"]))
        if kind == "missing":
            rows.append(draw(st.sampled_from([None, np.nan, ""])))
            continue
        t = pd.Timestamp(draw(st.integers(-9_000_000_000, 9_000_000_000)), unit="s")
        text = t.strftime("%Y-%m-%d")
        if separator:
            text += separator + t.strftime("%H:%M:%S")
            fraction = digits or (kind == "odd" and draw(st.integers(1, 10)))
            if fraction:
                text += "." + "".join(draw(st.lists(st.sampled_from("0123456789"), min_size=fraction,
                                                    max_size=fraction)))
            if zoned or kind == "odd":
                minutes = draw(st.sampled_from(offsets + ([24 * 60, 2 * 60 + 60] if kind == "odd" else [])))
                zone = draw(st.sampled_from(["Z", "+00:00", "-00:00"])) if minutes == 0 else \
                    f"{'-' if minutes < 0 else '+'}{abs(minutes) // 60:02d}:{abs(minutes) % 60:02d}"
                text += zone
        rows.append(text)
    return np.array(rows, dtype=object)


@settings(max_examples=300, deadline=None)
@given(iso_columns())
def test_iso_texts_parse_as_pandas_parses_them(column):
    try:
        expected = pandas_reading(column)
    except Exception as theirs:
        with pytest.raises(type(theirs)) as ours:
            clock_parts._parsed(column)
        assert str(ours.value) == str(theirs)
        return
    parsed = clock_parts._parsed(column)
    pd.testing.assert_index_equal(parsed, expected, exact=True)
    assert parsed.freq is None and type(parsed.tz) is type(expected.tz) and parsed.tz == expected.tz
