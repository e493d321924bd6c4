import contextlib
import math
import random
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import quarvel_libs.utils.array_kit as ak
from reference_models import as_float as python_float
from reference_models import floatstr2float
from reference_models import isint as python_isint

NAN = np.nan

TEXTS = [
    "1", "-1", "+1", " 12 ", "\t3\n", "\x0b5\x0c", "1_000", "1__0", "_1", "1_", "1_.5", "1._5", "1.5e1_0", "1e_1",
    "007", "0_0", "+_1", "- 1", "1.5", "1.", ".5", ".", "+.5", "-.5e-3", ".e1", "1e5", "1E+05", "1e", "1e+",
    "nan", " NaN ", "-nan", "+inf", "-Infinity", "INFINITY", "in", "infinit", "nan(1)", "1e400", "-1e400", "1e-400",
    "5e-324", "0x10", "1\x00", " 1\x1c", "\x1c1", "", " ", "+", "-", "abc", "١", "１２", "1\u00a0", "\u20031.5",
    "0.1", "123456789012345678901234567890", "9" * 700, "1." + "3" * 400, "2.2250738585072011e-308",
    "1.7976931348623157e308", "1.7976931348623159e308", "4.9e-324", "2.4703282292062328e-324", "-0", "-0.0",
    # the edges of the one-operation conversion: 2**53 mantissas, 1e22, 19 and 20 digits
    "9007199254740992", "9007199254740993", "-9007199254740993.0", "9007199254740991e22", "9007199254740993e-22",
    "1e22", "1e23", "1e-22", "1e-23", "4.5e-22", "1234567890123456789", "12345678901234567890",
    "18446744073709551615", "18446744073709551616", "0.000000000000000000000000000000012345",
    "000000000000000000000000000001.25", "1_234_567_890_123_456_789_0.5", "0e999999999999", "-0e-5",
    "1e0_0_1", "9_007_199_254_740_993", "0.1", "0.30000000000000004", "1" + "0" * 22, "1" + "0" * 23,
]


def same_floats(a, b):
    return len(a) == len(b) and all(
        (math.isnan(x) and math.isnan(y)) or (x == y and math.copysign(1, x) == math.copysign(1, y))
        for x, y in zip(a, b))


def fuzz_texts(count, seed=7):
    rng = random.Random(seed)
    alphabet = "0123456789._eE+- \tnaifNAIF_x"
    return ["".join(rng.choice(alphabet) for _ in range(rng.randint(0, 8))) for _ in range(count)]


@pytest.mark.parametrize("texts", [TEXTS, fuzz_texts(5000)], ids=["table", "fuzz"])
@pytest.mark.parametrize("dtype", [object, str])
def test_floatstr2float_parses_as_float_does(texts, dtype):
    X = np.array(texts, dtype=dtype)
    got = ak.numpy_floatstr2float(X)
    assert got.dtype == np.float64 and got.shape == X.shape
    assert same_floats(got.tolist(), [python_float(t) for t in X])  # text arrays drop trailing NULs


def float_bits(values):
    return np.array(values, dtype=np.float64).view(np.uint64).tolist()


def number_like_texts(draw):
    """Texts near the grammar: formatted floats with underscores, signs,
    spacing and case changes spliced in."""
    value = draw(st.floats(allow_nan=True, allow_infinity=True))
    text = draw(st.sampled_from(["{!r}", "{:.17g}", "{:.3f}", "{:e}", "{:.0f}", "{:.25e}"])).format(value)
    edits = draw(st.lists(st.tuples(st.integers(0, 40), st.sampled_from(["_", " ", "+", "-", ".", "e", "0", "I", "\t"])),
                          max_size=2))
    for at, piece in edits:
        text = text[:at] + piece + text[at:]
    if draw(st.booleans()):
        text = text.upper()
    return text


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(st.lists(st.one_of(st.builds(lambda v: repr(v), st.floats()),
                          st.composite(lambda draw: number_like_texts(draw))(),
                          st.text(alphabet="0123456789_.eE+-iInNfFaAtTyY \t", max_size=30)),
                min_size=1, max_size=60))
def test_floatstr2float_matches_float_bit_for_bit(texts):
    expected = float_bits([python_float(t) for t in texts])
    for markers in (None, ["?"]):
        assert float_bits(ak.numpy_floatstr2float(np.array(texts, dtype=object), markers)) == expected
    # a text array drops trailing NULs only; none here
    assert float_bits(ak.numpy_floatstr2float(np.array(texts, dtype=str))) == expected


@pytest.mark.parametrize("texts", [TEXTS, fuzz_texts(5000)], ids=["table", "fuzz"])
def test_isint_decides_as_int_does(texts):
    assert [ak.isint(t) for t in texts] == [python_isint(t) for t in texts]
    for dtype in (object, str):
        for t in np.array(texts, dtype=dtype):
            assert ak.numpy_isintstr(np.array([t], dtype=dtype)) is (not python_isint(t))


@pytest.mark.parametrize("value, expected", [
    (7, True), (True, True), (1.5, True), (" 12 ", True), ("1.5", False), ("", False), (NAN, False),
    (np.int64(3), True), (np.float32(2.5), True), ("abc", False),
])
def test_isint(value, expected):
    assert ak.isint(value) is expected


@pytest.mark.parametrize("value, error", [(None, TypeError), ([1], TypeError), (math.inf, OverflowError)])
def test_isint_lets_other_errors_through(value, error):
    with pytest.raises(error):
        ak.isint(value)


@pytest.mark.parametrize("value, expected", [
    ("nan", True), ("1e5", True), (2, True), (True, True), (" 3 ", True), (None, False), ("abc", False),
    ("", False), ([1.5], False), (np.str_("2.5"), True), (b"1.5", True), (2 ** 1000, True),
])
def test_isfloat(value, expected):
    assert ak.isfloat(value) is expected


def test_isfloat_lets_overflow_through():
    with pytest.raises(OverflowError):
        ak.isfloat(10 ** 400)


@pytest.mark.parametrize("X, markers, expected", [
    (np.array(["a", "b"], dtype=object), None, True),
    (np.array([], dtype=object), None, True),
    (np.array(["a", "12"], dtype=object), None, False),
    (np.array(["a", "12"], dtype=object), ["12"], True),
    (np.array(["a", 3.0], dtype=object), ["?"], False),
    (np.array(["a", "?"]), ["?"], True),
    (np.array([1.5, 2.5]), None, False),
    (np.array(["x", NAN], dtype=object), [NAN], True),
])
def test_isintstr(X, markers, expected):
    assert ak.numpy_isintstr(X, markers) is expected


def test_isintstr_visits_every_entry():
    with pytest.raises(TypeError):
        ak.numpy_isintstr(np.array(["12", None], dtype=object))
    assert ak.numpy_isintstr(np.array(["12", None], dtype=object), [None]) is False


def test_floatstr2float_markers_and_unparsable_entries():
    X = np.array(["1.5", "?", "abc", None, True, " 3 ", 2, "-1"], dtype=object)
    expected = [1.5, NAN, NAN, NAN, 1.0, 3.0, 2.0, NAN]
    assert same_floats(ak.numpy_floatstr2float(X, ["?", "-1"]).tolist(), expected)
    expected[1] = NAN
    expected[7] = -1.0
    assert same_floats(ak.numpy_floatstr2float(X).tolist(), expected)
    assert X[0] == "1.5" and X[3] is None


@pytest.mark.parametrize("dtype", ["<U1", "<U2"])
def test_floatstr2float_short_texts_become_nan(dtype):
    X = np.array(["1", "x", "?"], dtype=dtype)
    assert same_floats(ak.numpy_floatstr2float(X, ["?"]).tolist(), [1.0, NAN, NAN])


@pytest.mark.parametrize("markers", [("-1",), [np.str_("-1")], {"-1"}])
def test_floatstr2float_other_marker_collections(markers):
    X = np.array(["-1", "2"], dtype=object)
    assert same_floats(ak.numpy_floatstr2float(X, markers).tolist(), [NAN, 2.0])
    assert same_floats(ak.numpy_floatstr2float(X.astype(str), markers).tolist(), [NAN, 2.0])


NEGATIVE_NAN = -float("nan")
FLOAT_ENTRIES = [1.5, -1.0, -0.0, 0.0, NAN, float("nan"), NEGATIVE_NAN, 2.0 ** 60, 2.0 ** 53, math.inf, 7.25, None,
                 "1.5", "-1", "?", "é", 3, True]


@pytest.mark.parametrize("markers", [
    None, ["?"], ["?", -1], [1.5, "x"], (NAN,), ["?", NAN], [0], [True], [2 ** 60], [2 ** 53 + 1], [-(2 ** 70)],
    [math.inf, None], [NEGATIVE_NAN], [np.float64(1.5)], ak.global_missing_values_reference_list,
], ids=repr)
def test_floatstr2float_float_entries_against_markers(markers):
    X = obj(*FLOAT_ENTRIES)
    expected = float_bits(floatstr2float(X, markers if markers is not None else []))
    assert float_bits(ak.numpy_floatstr2float(X, markers)) == expected


def test_floatstr2float_of_other_shapes():
    # Each row goes to float(), so numpy answers: a one-element row gives its
    # value with a DeprecationWarning before numpy 2.4, a TypeError from 2.4.
    X = np.array([["1.5"], ["x"]], dtype=object)
    with warnings.catch_warnings(record=True) as numpy_warned:
        warnings.simplefilter("always")
        expected = [python_float(row) for row in X]
    with pytest.warns(DeprecationWarning) if numpy_warned else contextlib.nullcontext():
        Y = ak.numpy_floatstr2float(X)
    assert Y.shape == (2, 1) and same_floats(Y[:, 0].tolist(), expected)
    assert same_floats(ak.numpy_floatstr2float(np.array([1.5, NAN], dtype=np.float32)).tolist(), [1.5, NAN])


def test_floatstr2float_overflow_passes_through():
    with pytest.raises(OverflowError):
        ak.numpy_floatstr2float(np.array([10 ** 400], dtype=object))


def test_boolean2float():
    for X in (np.array([1, 2]), np.array(["a"], dtype=object)):
        assert ak.numpy_boolean2float(X) is X
        assert ak.numpy_boolean2float(X, ["a"]) is X
    X = np.array([True, False, True])
    Y = ak.numpy_boolean2float(X)
    assert Y.dtype == np.float64 and Y.tolist() == [1.0, 0.0, 1.0]
    Y = ak.numpy_boolean2float(X, [False])
    assert same_floats(Y.tolist(), [1.0, NAN, 1.0])
    assert X.tolist() == [True, False, True]


def test_convert_float32():
    X = np.array([1.5])
    assert ak.convert_float32(X).dtype == np.float32
    for same in (np.array([1.5], dtype=np.float32), np.array([1]), np.array(["a"], dtype=object)):
        assert ak.convert_float32(same) is same
    assert ak.convert_float32(np.array([1]), force_flag=True).dtype == np.float32


def test_column_float2str_element_wise_rewrites_in_place():
    X = np.array([3.0, 2.5, NAN, "x", 7, None, np.float64(4.0), np.float32(1.0), 1e20, math.inf], dtype=object)
    assert ak.numpy_column_float2str(X, False) is X
    assert X.tolist() == ["3", "2.5", "?", "x", "7", "?", "4", "1.0", "100000000000000000000", "inf"]


def test_column_float2str_fast_path_makes_a_text_array():
    X = np.array([3.0, None, NAN], dtype=object)
    Y = ak.numpy_column_float2str(X)
    assert Y.tolist() == ["3.0", "None", "nan"] and X[0] == 3.0


def test_column_float2str_numeric_array_fails_on_missing():
    X = np.array([1.0, NAN])
    with pytest.raises(ValueError):
        ak.numpy_column_float2str(X, False)
    assert X[0] == 1.0


def obj(*values):
    return np.array(values, dtype=object)


@pytest.mark.parametrize("outer, name, expected_calls", [
    pytest.param(lambda: ak.numpy_isintstr(obj("a", "?", "12", 3.5)), "isint",
                 [(("a",), {}), (("?",), {}), (("12",), {}), ((3.5,), {})], id="isintstr"),
    pytest.param(lambda: ak.numpy_isintstr(np.array(["a", "?", "12"]), ["?"]), "isint",
                 [(("a",), {}), (("12",), {})], id="isintstr-texts-with-markers"),
    pytest.param(lambda: ak.numpy_floatstr2float(obj("1.5", "?", "abc", None), ["?"]), "isfloat",
                 [(("1.5",), {}), (("abc",), {}), ((None,), {})], id="floatstr2float"),
    pytest.param(lambda: ak.numpy_floatstr2float(np.array(["1", "x", "?"], dtype="<U1"), ["?"]), "isfloat",
                 [(("1",), {}), (("x",), {})], id="floatstr2float-short-texts"),
    pytest.param(lambda: ak.numpy_boolean2float(np.array([True, False]), [False]), "numpy_isin",
                 [((np.array([True, False]), [False]), {})], id="boolean2float"),
    pytest.param(lambda: ak.numpy_boolean2float(np.array([True, False])), "numpy_isin", [],
                 id="boolean2float-no-markers"),
])
def test_module_functions_reach_each_other_through_the_module_names(check_calls, outer, name, expected_calls):
    check_calls(outer, name, expected_calls)


def test_number_text_tests_use_what_the_rebound_functions_return(monkeypatch):
    monkeypatch.setattr(ak, "isint", lambda value: value == "word")
    assert ak.numpy_isintstr(obj("12", "word")) is False
    assert ak.numpy_isintstr(obj("12", "7")) is True
    monkeypatch.setattr(ak, "isfloat", lambda value: value != "1.5")
    assert same_floats(ak.numpy_floatstr2float(obj("1.5", "2", True)).tolist(), [NAN, 2.0, 1.0])
    monkeypatch.setattr(ak, "numpy_isin", lambda X, refs: np.array([False, True, True]))
    assert same_floats(ak.numpy_boolean2float(np.array([True, True, False]), []).tolist(), [1.0, NAN, NAN])
