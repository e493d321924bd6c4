import inspect

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.dravina.transforms import forge_funcs as ff

PARTS = ["day", "week", "month", "year", "dayofweek", "hour"]


@pytest.mark.parametrize(
    "name, signature",
    [
        ("date_extract", "(epoch)"),
        ("dummyret2", "(x)"),
        ("hash_pair", "(x, y)"),
        ("distance", "(lat1, long1, lat2, long2)"),
        ("m_distance", "(lat1, long1, lat2, long2)"),
        ("speed", "(distance, time1, time2)"),
        ("cube", "(x)"),
        ("sigmoid", "(x)"),
    ],
)
def test_signatures(name, signature):
    assert str(inspect.signature(getattr(ff, name))) == signature


# ---- date_extract ---------------------------------------------------------------

@pytest.mark.parametrize(
    "value, parts",
    [
        (0, [1, 1, 1, 1970, 3, 0]),
        ("2021-03-04 05:06:07", [4, 9, 3, 2021, 3, 5]),
        (1_600_000_000, [1, 1, 1, 1970, 3, 0]),  # nanoseconds: 1970-01-01 00:00:01.6
        ("2021-01-03", [3, 53, 1, 2021, 6, 0]),  # ISO week of the previous year
        ("2020-12-31 23:00", [31, 53, 12, 2020, 3, 23]),
        (pd.Timestamp("2024-12-30 12:00"), [30, 1, 12, 2024, 0, 12]),
    ],
)
def test_date_extract_parts(value, parts):
    out = ff.date_extract(pd.Series([value], index=[7]))
    assert list(out.columns) == PARTS
    assert list(out.index) == [7]
    assert out.iloc[0].tolist() == parts
    assert all(pd.api.types.is_integer_dtype(t) for t in out.dtypes)


def test_date_extract_missing_time_gives_floats():
    out = ff.date_extract(pd.Series(["2021-03-04 05:06:07", None]))
    assert all(t == np.float64 for t in out.dtypes)
    assert out.iloc[0].tolist() == [4.0, 9.0, 3.0, 2021.0, 3.0, 5.0]
    assert out.iloc[1].isna().all()


def test_date_extract_takes_an_array_as_a_default_indexed_series():
    values = np.array([0, 86_400 * 10**9 * 40], dtype=np.int64)
    pd.testing.assert_frame_equal(ff.date_extract(values), ff.date_extract(pd.Series(values)))
    assert list(ff.date_extract(values).index) == [0, 1]


def test_date_extract_passes_parse_errors_on():
    with pytest.raises(ValueError):
        ff.date_extract(pd.Series(["not a date"]))


def test_date_extract_leaves_its_input_unchanged():
    s = pd.Series(["2021-03-04"])
    dtype = s.dtype  # object on pandas 2, the string dtype on pandas 3
    ff.date_extract(s)
    assert s.tolist() == ["2021-03-04"] and s.dtype == dtype


# ---- hash_pair ----------------------------------------------------------------

def reference_hash_pair(x, y):
    return (x.apply(str) + "," + y.apply(str)).apply(hash)


INT64 = np.iinfo(np.int64)
UINT64 = np.iinfo(np.uint64)

SERIES_PAIRS = {
    "ints": (pd.Series([1, 2, -3]), pd.Series([4, 5, 6])),
    "int extremes": (pd.Series([INT64.min, INT64.max]), pd.Series([UINT64.max, 0], dtype=np.uint64)),
    "small ints": (pd.Series([-128, 127], dtype=np.int8), pd.Series([65535, 0], dtype=np.uint16)),
    "floats": (pd.Series([0.1, 1e16, 1e-7, -0.0, np.inf, np.nan]), pd.Series([1.0, 2.5, 3.0, 4.0, 5.0, 6.0])),
    "float32": (pd.Series([0.1, 3.0], dtype=np.float32), pd.Series([1, 2], dtype=np.int32)),
    "float16": (pd.Series([0.1, 3.0], dtype=np.float16), pd.Series([1, 2])),
    "bools": (pd.Series([True, False]), pd.Series([1.5, 2.0])),
    "objects": (pd.Series(["a", None, 3], dtype=object), pd.Series([1, 2, 3])),
    "same name": (pd.Series([1, 2], name="a"), pd.Series([3, 4], name="a")),
    "other names": (pd.Series([1, 2], name="a"), pd.Series([3, 4], name="b")),
    "same labels": (pd.Series([1, 2], index=[5, 9]), pd.Series([3, 4], index=[5, 9])),
    "misaligned labels": (pd.Series([1, 2], index=[0, 1]), pd.Series([3, 4], index=[1, 2])),
    "strided": (pd.Series(np.arange(10)[::3]), pd.Series(np.arange(8)[::2] * 1.5)),
    "datetimes": (pd.Series(pd.to_datetime(["2020-01-01"])), pd.Series([1])),
}


@pytest.mark.parametrize("case", list(SERIES_PAIRS))
def test_hash_pair_matches_joined_text_hashes(case):
    x, y = SERIES_PAIRS[case]
    pd.testing.assert_series_equal(ff.hash_pair(x, y), reference_hash_pair(x, y))


def test_hash_pair_hashes_texts_in_argument_order():
    out = ff.hash_pair(pd.Series([1]), pd.Series([2]))
    assert out.tolist() == [hash("1,2")]
    assert ff.hash_pair(pd.Series([2]), pd.Series([1])).tolist() == [hash("2,1")]


def test_hash_pair_keeps_series_metadata():
    x = pd.Series([1, 2], index=["p", "q"])
    x.attrs["source"] = "x"
    pd.testing.assert_series_equal(ff.hash_pair(x, x.copy()), reference_hash_pair(x, x.copy()))


@pytest.mark.parametrize(
    "x, y",
    [
        (np.array([1, 2, 3]), np.array([4, 5, 6])),
        (np.array([1.5, np.nan]), np.array([True, False])),
        (np.array(["a", "b"], dtype=object), np.array([1, 2])),
        (np.array([1, 2]), pd.Series([3, 4], index=[1, 0])),
        (np.array([1, 2, 3]), np.array([1, 2])),  # lengths differ: aligned like Series
    ],
)
def test_hash_pair_takes_arrays_as_default_indexed_series(x, y):
    pd.testing.assert_series_equal(
        ff.hash_pair(x, y), reference_hash_pair(pd.Series(x), y if isinstance(y, pd.Series) else pd.Series(y))
    )


@pytest.mark.parametrize(
    "x", [pd.Series([], dtype=np.int64), pd.Series(["u", "v"], dtype="category")]
)
def test_hash_pair_fails_like_pandas(x):
    # neither turns into texts under apply(str), so the join fails
    with pytest.raises(Exception) as expected:
        reference_hash_pair(x, x)
    with pytest.raises(type(expected.value)):
        ff.hash_pair(x, x)


def test_hash_pair_of_series_reads_neither_np_nor_pd(monkeypatch):
    x, y = pd.Series([1, 2]), pd.Series([0.5, 3.0])
    expected = reference_hash_pair(x, y)
    monkeypatch.setattr(ff, "np", object())
    monkeypatch.setattr(ff, "pd", object())
    pd.testing.assert_series_equal(ff.hash_pair(x, y), expected)
    objects = pd.Series(["a", "b"], dtype=object)
    pd.testing.assert_series_equal(ff.hash_pair(objects, y), reference_hash_pair(objects, y))


# ---- arithmetic ---------------------------------------------------------------

@pytest.mark.parametrize(
    "call, expected",
    [
        (lambda: ff.distance(0, 0, 3, 4), 5.0),
        (lambda: ff.m_distance(0, 0, 3, 4), 7),
        (lambda: ff.m_distance(3, 0, 0, -4), 7),
        (lambda: ff.speed(10, 2, 4), 5.0),
        (lambda: ff.dummyret2(3), (3, 6)),
        (lambda: ff.dummyret2("ab"), ("ab", "abab")),
    ],
)
def test_plain_numbers(call, expected):
    result = call()
    assert result == expected and type(result) is type(expected)


def test_numpy_functions_on_plain_numbers():
    assert ff.cube(-2) == -8 and ff.cube(1.5) == 3.375
    assert ff.sigmoid(0) == 0.5


def test_speed_of_equal_times():
    with pytest.raises(ZeroDivisionError):
        ff.speed(10, 3, 3)
    with np.errstate(divide="ignore", invalid="ignore"):
        out = ff.speed(np.array([10.0, 0.0]), np.array([3.0, 3.0]), np.array([3.0, 3.0]))
    assert np.isinf(out[0]) and np.isnan(out[1])


def test_element_wise_on_arrays():
    lat1, long1 = np.array([0.0, 1.0]), np.array([0.0, 1.0])
    lat2, long2 = np.array([3.0, 1.0]), np.array([4.0, 2.0])
    np.testing.assert_array_equal(ff.distance(lat1, long1, lat2, long2), [5.0, 1.0])
    np.testing.assert_array_equal(ff.m_distance(lat1, long1, lat2, long2), [7.0, 1.0])
    cubed = ff.cube(np.array([1, -2, 3]))
    assert cubed.dtype.kind == "i" and cubed.tolist() == [1, -8, 27]
    s = ff.sigmoid(np.array([-800.0, 0.0, 800.0]))
    assert s[0] == pytest.approx(0.0) and s[1] == 0.5 and s[2] == pytest.approx(1.0)
    with pytest.raises(ValueError):
        ff.distance(np.zeros(2), np.zeros(2), np.zeros(3), np.zeros(3))


def test_series_operands_align_on_labels():
    a = pd.Series([1.0, 2.0], index=[0, 1])
    b = pd.Series([1.0, 5.0], index=[1, 2])
    out = ff.m_distance(a, a, b, b)
    assert isinstance(out, pd.Series) and list(out.index) == [0, 1, 2]
    assert np.isnan(out[0]) and out[1] == 2.0 and np.isnan(out[2])


def test_dummyret2_returns_the_array_given():
    x = np.array([1, 2])
    first, second = ff.dummyret2(x)
    assert first is x and second.tolist() == [2, 4]


def test_module_names_are_read_at_call_time(monkeypatch):
    class FakeNp:
        ndarray = np.ndarray

        @staticmethod
        def power(x, n):
            return ("power", x, n)

    monkeypatch.setattr(ff, "np", FakeNp)
    assert ff.cube(2) == ("power", 2, 3)
