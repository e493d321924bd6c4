import logging

import numpy as np
import pandas as pd
import pytest

import quarvel_libs.dravina.transforms.forge_core as fc
from quarvel_libs.dravina.transforms.forge_core import FrameKit, resolve_basic_datatypes

INTS = ["intc", "intp", "int_", "uint8", "uint16", "uint32", "uint64", "int8", "int16", "int32", "int64", "short",
        "long", "longlong"]
FLOATS = ["float16", "float32", "float64"]


@pytest.mark.parametrize("words, expected", [
    (["numeric", "float"], INTS + FLOATS + FLOATS),
    (["int64", "integer"], ["int64"] + INTS),
    (["int", "Float"], INTS + ["Float"]),
    ([], []),
    ("ab", ["a", "b"]),
])
def test_resolve_basic_datatypes(words, expected):
    assert resolve_basic_datatypes(words) == expected


def test_dtype_lists_are_new_at_each_call():
    first = FrameKit.NumericDataTypes()
    first.clear()
    assert FrameKit.NumericDataTypes() == INTS + FLOATS
    assert FrameKit.IntDataTypes() == INTS and FrameKit.FloatDataTypes() == FLOATS
    with pytest.raises(TypeError):
        resolve_basic_datatypes(None)


def test_replace_nan_and_inf_in_place():
    a = np.array([np.nan, 1.0, np.inf, -np.inf])
    assert FrameKit.replace_nan_and_inf(a) is a
    assert a.tolist() == [0.0, 1.0, 0.0, 0.0]
    s = pd.Series([np.nan, 2.0, -np.inf])
    assert FrameKit.replace_nan_and_inf(s) is s and s.tolist() == [0.0, 2.0, 0.0]
    i = np.arange(3)
    assert FrameKit.replace_nan_and_inf(i) is i
    with pytest.raises(TypeError):
        FrameKit.replace_nan_and_inf(np.array(["a"], dtype=object))


@pytest.mark.parametrize("array, expected", [
    (np.zeros((2, 3)), True), (np.zeros((2, 2), dtype=object), False), (np.zeros((2, 2), dtype=bool), False),
    (np.zeros((2, 0)), True), (np.zeros((2, 2), dtype=np.uint8), True),
])
def test_all_feats_numeric(array, expected):
    assert FrameKit.all_feats_numeric(array) is expected


def test_all_feats_numeric_failures(pkg_log):
    with pytest.raises(IndexError):
        FrameKit.all_feats_numeric(np.zeros(3))
    assert not pkg_log.records
    # Indexing a frame fails, and so does the debug record that reads the column again.
    with pytest.raises(pd.errors.InvalidIndexError):
        FrameKit.all_feats_numeric(pd.DataFrame({"a": [1]}))


def test_unique_column_name(monkeypatch):
    name = "fresh"
    assert FrameKit.get_unique_column_name(name, ["a"]) is name
    draws = iter([3, 7])
    monkeypatch.setattr(fc.random, "randint", lambda a, b: next(draws))
    assert FrameKit.get_unique_column_name("a", ["a"]) == "a-3"
    draws = iter([3, 7])
    assert FrameKit.get_unique_column_name("a", pd.Index(["a", "a-3"])) == "a-3-7"
    with pytest.raises(TypeError):
        FrameKit.get_unique_column_name(5, [5])


def test_json_objects():
    assert list(FrameKit.get_json_for_name(3).items()) == [("featureName", "3"), ("type", "feature")]
    mapped = {"functionName": "sqrt"}
    out = FrameKit.build_json_objects(["a", "b"], {"a": mapped})
    assert out[0] is mapped and out[1] == {"featureName": "b", "type": "feature"}
