import logging
import random

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import frame_kit
from quarvel_libs.utils.frame_kit import FrameKit

NUMERIC = ["intc", "intp", "int_", "uint8", "uint16", "uint32", "uint64", "int8", "int16", "int32",
           "int64", "short", "long", "longlong", "float16", "float32", "float64"]


def test_dtype_name_lists_are_fresh_lists_in_order():
    first = FrameKit.NumericDataTypes()
    assert first == NUMERIC
    first.append("x")
    assert FrameKit.NumericDataTypes() == NUMERIC
    assert FrameKit.IntDataTypes() == NUMERIC[:14]
    assert FrameKit.FloatDataTypes() == ["float16", "float32", "float64"]
    assert FrameKit().FloatDataTypes() == ["float16", "float32", "float64"]


@pytest.mark.parametrize(
    "cat, expected",
    [("numeric", NUMERIC), ("float", ["float16", "float32", "float64"]), ("int", NUMERIC[:14]),
     ("integer", NUMERIC[:14]), ("INT", ["INT"]), ("int64", ["int64"]), (5, [5])],
)
def test_get_basic_types(cat, expected):
    assert FrameKit.get_basic_types(cat) == expected


def test_get_basic_types_reads_the_class_at_call_time(monkeypatch):
    class Fake:
        @staticmethod
        def FloatDataTypes():
            return ["mine"]

    monkeypatch.setattr(frame_kit, "FrameKit", Fake)
    assert FrameKit.get_basic_types("float") == ["mine"]
    # a word that names no category never looks the class up
    monkeypatch.delattr(frame_kit, "FrameKit")
    assert FrameKit.get_basic_types("INT") == ["INT"]
    with pytest.raises(NameError, match="FrameKit"):
        FrameKit.get_basic_types("int")


@pytest.mark.parametrize(
    "values, expected",
    [([1.0, np.nan, np.inf, -np.inf], [1.0, 0.0, 0.0, 0.0]), ([1.0, -np.inf], [1.0, 0.0])],
)
def test_replace_nan_and_inf(values, expected):
    col = pd.Series(values)
    out = FrameKit.replace_nan_and_inf(col)
    assert out is not col and out.tolist() == expected and out.dtype == np.float64
    pd.testing.assert_series_equal(col, pd.Series(values))


def test_replace_nan_and_inf_returns_clean_input_itself_and_passes_errors():
    col = pd.Series([1.0, 2.0])
    assert FrameKit.replace_nan_and_inf(col) is col
    arr = np.array([1.0, 2.0])
    assert FrameKit.replace_nan_and_inf(arr) is arr
    with pytest.raises(TypeError):
        FrameKit.replace_nan_and_inf(pd.Series(["a"], dtype=object))
    with pytest.raises(AttributeError):
        FrameKit.replace_nan_and_inf(np.array([np.nan]))


@pytest.mark.parametrize(
    "frame, expected",
    [
        (pd.DataFrame({"a": np.array([1], dtype=np.int64), "b": np.array([1], dtype=np.uint8),
                       "c": np.array([1.0], dtype=np.float32)}), True),
        (pd.DataFrame(), True),
        (pd.DataFrame({"a": [1], "b": [True]}), False),
        (pd.DataFrame({"a": ["x"]}), False),
        (pd.DataFrame({"a": pd.to_datetime(["2020-01-01"])}), False),
        (pd.DataFrame({"a": pd.Series(["x"], dtype="category")}), False),
    ],
)
def test_all_feats_numeric(frame, expected):
    assert FrameKit.all_feats_numeric(frame) is expected


def test_all_feats_numeric_logs_and_reraises_on_duplicate_labels(pkg_log):
    df = pd.DataFrame([[1, 2]], columns=["a", "a"])
    with pytest.raises(AttributeError):
        FrameKit.all_feats_numeric(df)
    levels = [r.levelno for r in pkg_log.records]
    assert levels == [logging.ERROR, logging.DEBUG, logging.DEBUG]
    assert pkg_log.records[0].getMessage() == "" and pkg_log.records[0].exc_info is not None


def test_get_unique_column_name():
    assert FrameKit.get_unique_column_name("abc", []) == "abc"
    random.seed(0)
    grown = FrameKit.get_unique_column_name("abc", ["abc"])
    assert grown[:4] == "abc-" and len(grown) == 5 and grown[4].isdigit()
    taken = ["abc"] + ["abc-%d" % d for d in range(10)]
    twice = FrameKit.get_unique_column_name("abc", taken)
    assert len(twice) == 7 and twice.startswith("abc-") and twice[5] == "-"
    with pytest.raises(TypeError):
        FrameKit.get_unique_column_name(1, [1])


def test_unjoinable_name_fails_before_drawing_a_digit():
    random.seed(11)
    state = random.getstate()
    with pytest.raises(TypeError):
        FrameKit.get_unique_column_name(1, [1])
    assert random.getstate() == state


def test_replace_nan_and_inf_reads_markers_only_when_replacing(monkeypatch):
    class BareNp:
        isnan = staticmethod(np.isnan)
        isinf = staticmethod(np.isinf)

    monkeypatch.setattr(frame_kit, "np", BareNp)
    col = pd.Series([1.0, 2.0])
    assert FrameKit.replace_nan_and_inf(col) is col


def test_module_binds_its_names():
    assert frame_kit.np is np
    assert frame_kit.logger is logging.getLogger("quarvel_libs")
    assert frame_kit.random is random
    assert [n for n in vars(FrameKit) if not n.startswith("__")] == [
        "NumericDataTypes", "IntDataTypes", "FloatDataTypes", "get_basic_types",
        "replace_nan_and_inf", "all_feats_numeric", "get_unique_column_name"]
