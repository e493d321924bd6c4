import numpy as np
import pandas as pd
import pytest

import quarvel_libs.utils.array_kit as ak
from reference_models import compress_column as reference_compress
from reference_models import md5_int

NAN = np.nan


LABELS = ["a b", "?", "ab", NAN, 2.5, 3, None, True, "x\ty\nz", "caf\u00e9 au lait", "a\u00a0b", "\u3000wide\u3000",
          "x\x1cy", "", "-", "12", "1 2", "\u00e9t\u00e9", "a-b", 2 ** 70, "\U0001f600 \U0001f600", "  "]


@pytest.mark.parametrize("misslist", [["?"], ("?", "-"), ["?", NAN], {"?"}, [np.str_("?")], []], ids=repr)
@pytest.mark.parametrize("compress_type", ["string", "hash"])
@pytest.mark.parametrize("dtype", [object, str])
def test_compress_column_agrees_with_the_python_reference(misslist, compress_type, dtype):
    X = np.array(LABELS, dtype=dtype)
    expected = reference_compress(X.copy(), misslist, compress_type)
    got = ak.compress_str_column(X, misslist, compress_type)
    assert got.dtype == expected.dtype
    assert [type(v) for v in got.tolist()] == [type(v) for v in expected.tolist()]
    assert pd.Series(got).equals(pd.Series(expected))


@pytest.mark.parametrize("s", ["a b\tc\nd", "", "   ", "abc", "\u2003x\u00a0y\u3000"])
def test_compress_string_removes_white_space(s):
    assert ak.compress_string(s) == "".join(s.split())


def test_compress_string_same_text_without_white_space():
    s = "no-space"
    assert ak.compress_string(s) is s
    assert ak.compress_string("a b") == ak.compress_string("a\tb") == "ab"


@pytest.mark.parametrize("s", ["", "label", "caf\u00e9", "x" * 55, "y" * 56, "z" * 64, "w" * 1000, "\U0001f600"])
@pytest.mark.parametrize("compress_type", ["hash", "md5", None])
def test_compress_string_hash(s, compress_type):
    h = ak.compress_string(s, compress_type)
    assert type(h) is int and 0 <= h < 2 ** 128
    assert h == md5_int(s)


@pytest.mark.parametrize("s", [np.str_("a b"), type("Label", (str,), {})("a b")])
def test_compress_string_of_text_subclasses(s):
    assert ak.compress_string(s) == "ab"
    assert ak.compress_string(s, "hash") == md5_int("a b")


@pytest.mark.parametrize("s, compress_type, error", [
    (5, "string", AttributeError), (5, "hash", AttributeError), ("\ud800", "hash", UnicodeEncodeError),
])
def test_compress_string_errors(s, compress_type, error):
    with pytest.raises(error):
        ak.compress_string(s, compress_type)


@pytest.mark.parametrize("X", [np.array([1, 2]), np.array([1.5, NAN])])
@pytest.mark.parametrize("compress_type", ["string", "hash"])
def test_compress_column_passes_numbers(X, compress_type):
    assert ak.compress_str_column(X, ["?"], compress_type) is X


def test_compress_column_string_mode_writes_in_place():
    X = np.array(["a b", "?", "ab", NAN, 2.5], dtype=object)
    assert ak.compress_str_column(X, ["?"]) is X
    assert X[0] == "ab" and X[1] == "?" and X[2] == "ab" and np.isnan(X[3]) and X[4] == "2.5"


def test_compress_column_hash_mode_makes_a_new_array():
    X = np.array(["a b", "?", "ab", NAN], dtype=object)
    Y = ak.compress_str_column(X, ["?"], "hash")
    assert Y is not X and Y.dtype == object
    assert Y[0] == md5_int("a b") and Y[2] == md5_int("ab") and Y[1] is NAN and Y[3] is NAN
    assert X[0] == "a b"
    all_missing = ak.compress_str_column(np.array(["?", None], dtype=object), ["?"], "hash")
    assert all_missing.dtype == np.float64 and np.isnan(all_missing).all()


def test_compress_column_of_a_list():
    labels = ["a b", "c"]
    Y = ak.compress_str_column(labels, ["?"])
    assert isinstance(Y, np.ndarray) and Y.tolist() == ["ab", "c"]
    assert labels == ["a b", "c"]


def test_compress_column_none_misslist_fails_at_the_first_label():
    X = np.array([NAN, "a b"], dtype=object)
    with pytest.raises(TypeError):
        ak.compress_str_column(X, None)
    assert ak.compress_str_column(np.array([NAN], dtype=object), None)[0] is NAN


def obj(*values):
    return np.array(values, dtype=object)


@pytest.mark.parametrize("outer, name, expected_calls", [
    pytest.param(lambda: ak.compress_str_column(obj("a b", "?", "ab", NAN), ["?"]), "compress_string",
                 [(("a b",), {"compress_type": "string"})], id="string-mode"),
    pytest.param(lambda: ak.compress_str_column(obj("a b", "?", "ab", NAN), ["?"], "hash"), "compress_string",
                 [(("a b",), {"compress_type": "hash"}), (("ab",), {"compress_type": "hash"})], id="hash-mode"),
    pytest.param(lambda: ak.compress_str_column(["x y", 2.5], ["?"]), "compress_string",
                 [(("x y",), {"compress_type": "string"}), (("2.5",), {"compress_type": "string"})], id="list"),
    pytest.param(lambda: ak.compress_str_column(np.array(["a b", "-"]), ("-",), "md5"), "compress_string",
                 [(("a b",), {"compress_type": "md5"})], id="text-array"),
    pytest.param(lambda: ak.numpy_get_categories(np.array(["a b", "ab", "?"], dtype=object), [0], ["?"]),
                 "compress_string", [(("a b",), {})], id="categories"),
])
def test_module_functions_reach_each_other_through_the_module_names(check_calls, outer, name, expected_calls):
    check_calls(outer, name, expected_calls)


def test_compress_column_uses_what_the_rebound_function_returns(monkeypatch):
    monkeypatch.setattr(ak, "compress_string", lambda s, compress_type: s.upper() + compress_type)
    X = obj("a b", "?", "ab")
    assert ak.compress_str_column(X, ["?"]) is X and X.tolist() == ["A Bstring", "?", "ab"]
    assert ak.compress_str_column(obj("a b", "?"), ["?"], "hash")[0] == "A Bhash"
