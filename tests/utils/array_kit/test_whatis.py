import datetime
import logging

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import array_kit as ak

pytestmark = pytest.mark.filterwarnings("ignore:Could not infer format")

WORDS = ["missing", "char_str", "date_str", "date_datetime", "int_str", "float_str", "float_num",
         "float_int_num", "int_num", "boolean", "Unknown"]


class Text(str):
    """A str subclass: takes the interpreter's path instead of the native one."""


def obj(*values):
    col = np.empty(len(values), dtype=object)
    col[:] = list(values)
    return col


@pytest.mark.parametrize(
    "column, markers, decided, running",
    [
        (np.array([1.0, 2.5, 3.0]), None, ([], "float_num"), ([], "float_num")),
        (np.array([1.0, 2.0]), None, ([], "float_int_num"), ([], "float_int_num")),
        (np.array([1.5, 2.0], dtype=np.float32), None, ([], "float_num"), ([], "float_num")),
        (np.array([3, 1, 2]), None, ([], "int_num"), ([], "int_num")),
        (np.array([3, 1], dtype=np.uint8), None, ([], "int_num"), ([], "int_num")),
        (np.array([True, False]), None, ([], "boolean"), ([], "boolean")),
        (obj(True, False), None, ([], "boolean"), ([], "boolean")),
        (obj(pd.Timestamp("2020-01-01"), pd.Timestamp("2020-01-02")), None,
         ([], "date_datetime"), ([], "date_datetime")),
        (obj(datetime.date(2020, 1, 2), datetime.date(2020, 1, 1)), None, ([], "date_datetime"), ([], "date_datetime")),
        (np.array(["2020-01-01", "2020-01-02"], dtype="datetime64[ns]"), None,
         ([], "date_datetime"), ([], "date_datetime")),
        (obj(1, 2.0), None, ([], "Unknown"), ([], "float_int_num")),
        (obj(np.float64(2.5), np.int64(1)), None, ([], "float_num"), ([], "float_num")),
        (obj("1", "2", "x"), None, (["x"], "int_str"), (["x"], "char_str")),
        (obj("1", "2", "x", "y"), None, ([], "char_str"), (["x", "y"], "char_str")),
        (obj("*", "1", "2"), None, (["*"], "int_str"), (["*"], "int_str")),
        (obj("1.5", "2"), None, ([], "float_str"), ([], "float_str")),
        (obj("1e5"), None, ([], "char_str"), ([], "char_str")),
        (obj(" 7 ", "1_000", "٣"), None, ([], "int_str"), ([], "int_str")),
        (obj("nan.", "inf", "1.5"), None, ([], "char_str"), (["inf", "nan."], "char_str")),
        (obj("1.5", "2.5", "inf"), None, (["inf"], "float_str"), (["inf"], "char_str")),
        (obj("?", "a", "b"), None, ([], "char_str"), ([], "char_str")),
        (obj(b"a", b"b"), None, ([], "missing"), ([], "Unknown")),
        (obj(1, 2, "?", "?"), ak.global_missing_values_reference_list, (["?"], "int_num"), (["?"], "int_num")),
        (obj("?", "-"), ["?", "-"], (["?", "-"], "missing"), (["?", "-"], "missing")),
        (np.array([["1"], ["2"], ["y"]], dtype=object), None, (["y"], "int_str"), (["y"], "char_str")),
    ],
)
def test_value_type_words(column, markers, decided, running):
    assert ak.numpy_whatis(column, markers) == decided
    assert ak.numpy_whatis(column, markers, use_dtype_str1_flag=False) == running


@pytest.mark.parametrize("make", [str, Text, np.str_])
def test_text_forms_agree(make):
    """Plain str values are tested natively; other text kinds ask the interpreter."""
    column = obj(*[make(v) for v in ["1", "2", " 3", "4.5", "x", "٤"]])
    assert ak.numpy_whatis(column) == (["x"], "float_str")
    column = obj(*[make(v) for v in ["1", "2", "-"]])
    assert ak.numpy_whatis(column, [])[1] == "int_str"


class Claims:
    """Names another class through __class__: isinstance asks each instance, not its type."""

    def __init__(self, rank, claimed):
        self.rank, self.claimed = rank, claimed

    __class__ = property(lambda self: self.claimed)

    def __lt__(self, other):
        return self.rank < other.rank

    def is_integer(self):
        return False


@pytest.mark.parametrize(
    "column, decided, running",
    [
        (obj(Claims(0, int), Claims(1, float)), ([], "float_num"), ([], "float_num")),
        (obj(Claims(0, float), Claims(1, int)), ([], "float_num"), ([], "int_num")),
    ],
)
def test_values_whose_class_is_their_own_are_tested_one_by_one(column, decided, running):
    assert ak.numpy_whatis(column) == decided
    assert ak.numpy_whatis(column, use_dtype_str1_flag=False) == running


def test_discovered_marker_grows_a_list_and_spares_a_tuple():
    column = obj("1", "2", "_", "x")
    markers = ["?"]
    found, word, stats = ak.numpy_whatis(column, markers, return_stats_flag=True)
    assert (found, word) == (["_"], "int_str")
    assert markers == ["?", "_"]
    assert stats["weird_new_missing_values_list"] == ["_"]
    # the scan ends at the marker: neither it nor the later value is counted
    assert stats["dtypes_cnt"]["int_str"] == 2 and stats["dtypes_cnt"]["char_str"] == 0

    default = ak.global_missing_values_reference_list
    assert ak.numpy_whatis(column, default) == (["_"], "int_str")
    assert ak.global_missing_values_reference_list is default and len(default) == 4
    assert ak.numpy_whatis(column, ("?",)) == (["_"], "int_str")


def test_statistics_of_a_column_of_markers():
    column = obj("?", "?", "-")
    found, word, stats = ak.numpy_whatis(column, ["?", "-"], return_stats_flag=True)
    assert (found, word) == (["?", "-"], "missing")
    assert list(stats) == [
        "dtype_str", "missing_values", "unique_values", "unique_values_counts", "missing_mask", "dtypes_cnt",
        "dtypes_weighted_cnt_dict", "weird_new_missing_values_list", "unique_values_column_flag",
        "constant_column_flag", "datetime_column_flag", "monotonic_column_flag", "contiguous_column_flag"]
    assert stats["missing_values"] is found and stats["dtype_str"] is word
    assert list(stats["dtypes_cnt"]) == WORDS
    assert stats["dtypes_cnt"]["missing"] == 3 and stats["dtypes_weighted_cnt_dict"]["missing"] == 3
    assert stats["missing_mask"].tolist() == [True, True, True]
    assert stats["unique_values_column_flag"] is True and stats["constant_column_flag"] is True
    assert stats["monotonic_column_flag"] is False and stats["contiguous_column_flag"] is False


def test_statistics_count_values_and_rows():
    column = np.array([1.0, 2.0, 2.0, 2.5, np.nan])
    found, word, stats = ak.numpy_whatis(column, return_stats_flag=True)
    assert (found, word) == ([], "float_num")
    assert stats["unique_values"].tolist() == [1.0, 2.0, 2.5]  # NaN left out, its row kept
    assert stats["unique_values_counts"].tolist() == [1, 2, 1]
    assert stats["dtypes_cnt"] == dict(zip(WORDS, [0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0]))
    weighted = stats["dtypes_weighted_cnt_dict"]
    assert weighted["float_int_num"] == 3 and weighted["float_num"] == 1 and weighted["missing"] == 0
    assert stats["unique_values_column_flag"] is False and stats["constant_column_flag"] is False
    assert stats["missing_mask"].tolist() == [False] * 5


def test_nan_counts_as_a_float_when_the_markers_miss_it():
    column = np.array([1.0, 2.0, np.nan])
    assert ak.numpy_whatis(column) == ([], "float_int_num")
    assert ak.numpy_whatis(column, ["?"]) == ([], "float_num")


@pytest.mark.parametrize(
    "column, flag",
    [
        (obj("2020-01-01", "2020-02-01"), True),
        (obj(pd.Timestamp("2020-01-01")), True),
        (obj("abc", "2020-01-01"), False),
        (np.array([1.5, 2.5]), False),
    ],
)
def test_datetime_flag(column, flag):
    assert ak.numpy_whatis(column, return_stats_flag=True)[2]["datetime_column_flag"] is flag


def test_date_check_sees_the_50_smallest_values(monkeypatch):
    seen = []

    class Probe:
        @staticmethod
        def is_column_string_in_datetime_format(values):
            seen.append(values)
            return True

    monkeypatch.setattr(ak, "FCplus", Probe)
    stats = ak.numpy_whatis(np.arange(80)[::-1], return_stats_flag=True)[2]
    assert seen[0].tolist() == list(range(50))
    assert stats["datetime_column_flag"] is False  # int_num is no date word


def test_rebound_helpers_take_effect(monkeypatch):
    monkeypatch.setattr(ak, "isint", lambda value: False)
    assert ak.numpy_whatis(obj("1", "2")) == ([], "char_str")
    monkeypatch.setattr(ak, "isfloat", lambda value: True)
    assert ak.numpy_whatis(obj("1.5", "2.5")) == ([], "float_str")


def test_unclassified_values_count_as_missing():
    stats = ak.numpy_whatis(obj(b"a", b"b"), return_stats_flag=True)[2]
    assert stats["dtypes_cnt"]["missing"] == 2 and stats["dtype_str"] == "missing"


def test_column_without_rows_raises():
    with pytest.raises(IndexError):
        ak.numpy_whatis(np.array([], dtype=object))


def test_debug_records_in_order(pkg_log):
    ak.numpy_whatis(obj("1", "2", "?"), ["?"], debug=True)
    ours = [r.getMessage() for r in pkg_log.records if r.getMessage().startswith("numpy_whatis()")]
    prefixes = [
        "numpy_whatis(): Starting. Column: ",
        "numpy_whatis():Start finding dtype on2 rows",
        "numpy_whatis():Ending finding dtype on2 rows\nelapsed_time: numpy_isin_elapsed_end(s): ",
        "numpy_whatis():Starting checking datetime property  on2 rows",
        "numpy_whatis():Ending checking datetime property  on2 rows\nelapsed_time(s): ",
        "numpy_whatis():Starting checking monotonic property  on 2 rows",
        "numpy_whatis():Ending checking monotonic property on 2 rows\nelapsed_time(s): ",
        "numpy_whatis():Starting checking contiguous property  on 2 rows",
        "numpy_whatis():Ending checking contiguous property on 2 rows\nelapsed_time(s): ",
        "numpy_whatis():Ending_\nelapsed_time(s): ",
    ]
    assert len(ours) == len(prefixes)
    for message, prefix in zip(ours, prefixes):
        assert message.startswith(prefix)
    assert ours[0].endswith("\n\n")
    float(ours[-1].rsplit(" ", 1)[1])
    assert all(r.levelno == logging.DEBUG for r in pkg_log.records)
    first = pkg_log.records[0].getMessage()
    assert first.startswith("numpy_whatis(): Starting")  # before the marker search's own records


class FlipsOnce:
    """True at every truth test but the n-th."""

    def __init__(self, n):
        self.n, self.seen = n, 0

    def __bool__(self):
        self.seen += 1
        return self.seen != self.n


@pytest.mark.parametrize("n, timer", [(1, "start_time"), (2, "dtype_start_time"), (4, "datetime_start_time")])
def test_debug_timer_never_started(n, timer):
    """The timer is read whether or not the logger wants the record."""
    logger = logging.getLogger("quarvel_libs")
    level = logger.level
    logger.setLevel(logging.CRITICAL)
    try:
        with pytest.raises(UnboundLocalError, match=f"^local variable '{timer}' referenced before assignment$"):
            ak.numpy_whatis(np.array([1, 2]), debug=FlipsOnce(n))
    finally:
        logger.setLevel(level)


def test_quiet_without_debug(pkg_log):
    ak.numpy_whatis(obj("1", "2"), ["?"])
    assert not [r for r in pkg_log.records if r.getMessage().startswith("numpy_whatis")]


def _words_one_by_one(values):
    return [ak.numpy_whatis(obj(v))[1] for v in values]


@pytest.mark.parametrize(
    "column, markers, expected",
    [
        (np.ma.array(obj("1", "2", "x", "y"), mask=[0, 0, 1, 1]), None, ([], "int_str")),
        (np.ma.array(obj("1", "2", "x", "y"), mask=[0, 0, 1, 1]), ["?"], ([], "int_str")),
        (np.ma.array([1.0, 2.5, 3.0], mask=[0, 1, 0]), None, ([], "float_int_num")),
        (np.ma.array(obj(1, 2, 3), mask=[0, 1, 0]), ["?"], ([], "int_str")),
    ],
)
def test_masked_arrays_are_read_through_numpy(column, markers, expected):
    """The masked entries are what numpy's unique and indexing make of them, not the raw buffer."""
    assert ak.numpy_whatis(column, markers) == expected


def test_native_text_tests_agree_with_the_interpreter():
    """Plain str values are judged by a native grammar; str subclasses by isint/isfloat."""
    rng = np.random.default_rng(7)
    alphabet = list("0123456789..__+-eEnaifINFtyx \t") + ["٣", "\x1c", "\u2003", "\x00"]
    texts = ["".join(rng.choice(alphabet, rng.integers(1, 7))) for _ in range(1500)]
    texts += ["1_000", "1__0", "_1", "1_", "1e5", ".5", "5.", ".", "-.5e-3", "+inf", "-Infinity", "nan",
              "infinit", "1e", "1e+", " 1.5 ", "1.5\x1c", "1" * 5000, "1" * 5000 + ".5", "1e999.", "0x1.5"]
    assert _words_one_by_one(texts) == _words_one_by_one([Text(t) for t in texts])


@pytest.mark.parametrize(
    "column, markers",
    [
        (obj(*[("label%d" % (i % 7)) + "" for i in range(200)]), None),
        (obj("b", "a", "é", "☃", "a\x00", "a", "abcdefgh", "abcdefgh\x00", "abcdefgh1", "abcdefg"), None),
        (obj(3, -2, 3, 2**70, 5), None),
        (obj(3, -2, 3, 7, 5), ["?"]),
        (obj(1.5, -0.0, 0.0, 2.5), None),
        (obj(1.5, 0.0, 2.5, np.nan, None, 1.5), None),
        (obj(1.5, 0.0, 2.5, np.nan, 1.5), ["?"]),
        (obj(True, False, True), ["?"]),
        (obj(1, 1.0, True, 2), None),
        (obj(*np.random.default_rng(1).normal(size=3000).round(1).tolist()), ["?"]),
        (obj(*np.random.default_rng(2).normal(size=3000).tolist()), None),
        (obj(*np.random.default_rng(3).integers(-10**12, 10**12, 3000).tolist()), None),
    ],
)
def test_unique_values_match_numpy(column, markers, monkeypatch):
    found, word, stats = ak.numpy_whatis(column, markers, return_stats_flag=True)
    real = ak.get_unique_values
    monkeypatch.setattr(ak, "get_unique_values", lambda *a, **k: real(*a, **k))  # the interpreter's route
    again = ak.numpy_whatis(column, markers, return_stats_flag=True)
    assert (found, word) == again[:2]
    kept = column[~stats["missing_mask"]]
    if markers is None:
        kept = kept[~pd.isnull(kept)]
    values, counts = np.unique(kept, return_counts=True)
    for s in (stats, again[2]):
        assert s["unique_values"].dtype == values.dtype and s["unique_values_counts"].dtype == counts.dtype
        assert [repr(v) for v in s["unique_values"]] == [repr(v) for v in values]
        assert s["unique_values_counts"].tolist() == counts.tolist()
        assert s["dtypes_weighted_cnt_dict"] == again[2]["dtypes_weighted_cnt_dict"]
