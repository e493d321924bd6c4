import hashlib
import math

import numpy as np
import pytest

import quarvel_libs.utils.array_kit as array_kit
import quarvel_libs.transformers.exportable as ex

nan = np.nan


def obj(rows):
    return np.array(rows, dtype=object)


def is_nan(v):
    return isinstance(v, float) and math.isnan(v)


# ---- CompressStrings -------------------------------------------------------

def test_compress_attributes():
    c = ex.CompressStrings()
    assert list(vars(c)) == ["compress_type", "dtypes_list", "misslist_list", "activate_flag",
                             "missing_values_reference_list"]
    assert c.compress_type == "string" and c.dtypes_list == [] and c.misslist_list == []
    assert c.missing_values_reference_list is array_kit.global_missing_values_reference_list
    assert "Removes spaces and special characters" in ex.CompressStrings.__doc__


def test_compress_removes_whitespace_in_char_str_columns():
    X = obj([["a b", "x y"], ["c\td\n", "?"], ["abc", 1.5], [" ? ", nan], [nan, "z"]])
    before = X.copy()
    Y = ex.CompressStrings("string", ["char_str", "float_str"], [["?", " ? "], ["?"]]).fit(X).transform(X)
    assert Y is not X
    assert Y[:4, 0].tolist() == ["ab", "cd", "abc", " ? "] and is_nan(Y[4, 0])
    assert Y[:, 1].tolist()[:3] == ["x y", "?", 1.5]
    assert X[:4, 0].tolist() == before[:4, 0].tolist()


def test_compress_digest_codes():
    X = obj([["a b", 1], ["?", 2], [nan, 3], ["a b", 4]])
    Y = ex.CompressStrings("md5", ["char_str", "int_num"], [["?"], []]).transform(X)
    code = int(hashlib.md5(b"a b").hexdigest(), 16)
    assert Y[0, 0] == code == Y[3, 0] and is_nan(Y[1, 0]) and is_nan(Y[2, 0])
    assert Y[:, 1].tolist() == [1, 2, 3, 4]


@pytest.mark.parametrize("dtypes, misslists", [
    ([], []), (["char_str"], []), ([], [["?"]]), (["char_str"], [["?"]]),
])
def test_compress_columns_without_entries_pass_unchanged(dtypes, misslists):
    X = obj([["a b", "c d"], ["e f", "g h"]])
    Y = ex.CompressStrings("string", dtypes, misslists).transform(X)
    assert Y is not X
    expected_first = ["ab", "ef"] if dtypes and misslists else ["a b", "e f"]
    assert Y[:, 0].tolist() == expected_first and Y[:, 1].tolist() == ["c d", "g h"]


def test_compress_float_column_and_long_lists():
    X = np.array([[1.5, 2.5]])
    Y = ex.CompressStrings("string", ["char_str"] * 4, [["?"]] * 4).transform(X)
    assert Y.dtype == np.float64 and Y.tolist() == [[1.5, 2.5]] and Y is not X


@pytest.mark.parametrize("off", [False, 0, None])
def test_compress_inactive_returns_input(off):
    X = obj([["a b"]])
    c = ex.CompressStrings(dtypes_list=None, activate_flag=off)
    assert c.fit(X).transform(X) is X


def test_compress_errors():
    c = ex.CompressStrings("string", ["char_str"], [None]).fit(obj([["a b"]]))
    with pytest.raises(TypeError):
        c.transform(obj([["a b"]]))
    with pytest.raises(ValueError):
        c.transform(obj([["a", "b"]]))
    with pytest.raises(AssertionError):
        c.transform(obj(["a"]))


# ---- FloatStr2Float --------------------------------------------------------

def test_float_str_attributes():
    f = ex.FloatStr2Float(None)
    assert list(vars(f)) == ["dtypes_list", "missing_values_reference_list", "activate_flag"]
    assert f.dtypes_list is None
    assert f.missing_values_reference_list is array_kit.global_missing_values_reference_list
    with pytest.raises(TypeError):
        ex.FloatStr2Float()


def test_float_str_converts_marked_columns():
    X = obj([["1.5", "a b"], ["?", "c"], [" 2 ", "?"]])
    Y = ex.FloatStr2Float(["float_str", "char_str"]).fit(X).transform(X)
    assert Y.dtype == object and Y is not X
    assert Y[0, 0] == 1.5 and is_nan(Y[1, 0]) and Y[2, 0] == 2.0 and type(Y[2, 0]) is float
    assert Y[:, 1].tolist() == ["a b", "c", "?"] and X[0, 0] == "1.5"


def test_float_str_values():
    X = obj([["1e3"], ["-0.5"], ["inf"], ["abc"], [""], ["-"], [None], [2.5]])
    Y = ex.FloatStr2Float(["float_str"]).transform(X)[:, 0].tolist()
    assert Y[:3] == [1000.0, -0.5, math.inf] and all(is_nan(v) for v in Y[3:7]) and Y[7] == 2.5
    assert is_nan(ex.FloatStr2Float(["float_str"], []).transform(obj([["?"]]))[0, 0])


@pytest.mark.parametrize("X", [np.array([[1.0, 2.0]]), np.array([[1, 2]]), obj([["a", 1]])])
def test_float_str_columns_past_the_type_list_keep_their_values(X):
    for dtypes in ([], ["char_str"], ["int_num", "float_num"]):
        Y = ex.FloatStr2Float(dtypes).transform(X)
        assert Y.dtype == object and Y.tolist() == X.tolist()


class Word(str):
    pass


class Grid(np.ndarray):
    pass


def float_str_table(rows=150):
    """Number texts, markers, floats (NaN of both signs), None, ints and labels past one block of rows."""
    pool = ["1.5", " 2 ", "-0.0", "1_000", "abc", "?", "", "-", "nan", "-inf", "1e400", "é", nan, float("nan"),
            -float("nan"), 2.5, -1.0, None, 3, True, "label"]
    picks = np.random.default_rng(9).integers(0, len(pool), size=(rows, 4))
    X = np.empty(picks.shape, dtype=object)
    for index, k in np.ndenumerate(picks):
        X[index] = pool[k]
    return X


FLOAT_STR_LAYOUTS = {
    "C order": lambda: float_str_table(),
    "F order": lambda: np.asfortranarray(float_str_table()),
    "every other row": lambda: float_str_table()[::2],
    "one row": lambda: float_str_table(1),
    "ndarray subclass": lambda: float_str_table().view(Grid),
    "empty slots": lambda: np.concatenate([float_str_table(3), np.ndarray((2, 4), dtype=object)]),
}
FLOAT_STR_TYPES = [
    ["float_str", "char_str", "float_str", "float_num"], ("float_num", "float_str"), [], ["float_str"] * 4,
    [Word("float_str"), "float_str"],
]


def float_bits_or_objects(Y, float_columns):
    """Float columns by their bits and type, the others by the identity of their objects."""
    out = []
    for j in range(Y.shape[1]):
        if j in float_columns:
            assert all(type(v) is float for v in Y[:, j])
            out.append(np.array(Y[:, j].tolist(), dtype=np.float64).view(np.uint64).tolist())
        else:
            out.append([id(v) for v in Y[:, j]])
    return out


@pytest.mark.parametrize("markers", [None, ["?", -1.0], (nan, "")], ids=repr)
@pytest.mark.parametrize("dtypes", FLOAT_STR_TYPES, ids=repr)
@pytest.mark.parametrize("layout", FLOAT_STR_LAYOUTS)
def test_float_str_one_pass_equals_the_column_steps(monkeypatch, layout, dtypes, markers):
    X = FLOAT_STR_LAYOUTS[layout]()
    f = ex.FloatStr2Float(dtypes, markers)
    Y = f.transform(X)
    # a rebound conversion is called column by column, as the steps do
    monkeypatch.setattr(ex, "numpy_floatstr2float", lambda *a: array_kit.numpy_floatstr2float(*a))
    expected = f.transform(X)
    assert type(Y) is np.ndarray and Y.dtype == object and Y.shape == X.shape and Y.flags.c_contiguous
    float_columns = {j for j, word in enumerate(dtypes) if word == "float_str"}
    assert float_bits_or_objects(Y, float_columns) == float_bits_or_objects(expected, float_columns)


class Rewrites:
    """Rewrites the first cell of its table when converted or compared."""

    def __init__(self, X):
        self.X = X

    def __float__(self):
        self.X[0, 0] = "rewritten"
        return 2.0

    def __eq__(self, other):
        self.X[0, 0] = "rewritten"
        return False

    __hash__ = object.__hash__


def rewriting_cell(X, monkeypatch):
    X[1, 2] = Rewrites(X)  # in the second converted column, after a plain row
    return ["?"]


def rewriting_marker(X, monkeypatch):
    return ["?", Rewrites(X)]


def rewriting_isfloat(X, monkeypatch):
    isfloat = array_kit.isfloat

    def rewrites(value):
        X[0, 0] = "rewritten"
        return isfloat(value)

    monkeypatch.setattr(array_kit, "isfloat", rewrites)
    return ["?"]


@pytest.mark.parametrize("user_code", [rewriting_cell, rewriting_marker, rewriting_isfloat])
def test_float_str_copies_a_column_before_later_conversions_run_user_code(monkeypatch, user_code):
    def table():
        X = obj([["a", "1.5", "3"], ["c", "2", "4"]])
        return X, user_code(X, monkeypatch)

    dtypes = ["char_str", "float_str", "float_str"]
    X, markers = table()
    Y = ex.FloatStr2Float(dtypes, markers).transform(X)
    with monkeypatch.context() as m:
        m.setattr(ex, "numpy_floatstr2float", lambda *a: array_kit.numpy_floatstr2float(*a))
        X, markers = table()
        expected = ex.FloatStr2Float(dtypes, markers).transform(X)
    assert Y[0, 0] == expected[0, 0] == "a" and X[0, 0] == "rewritten"
    assert Y[:, 1:].tolist() == expected[:, 1:].tolist()


def test_float_str_errors_and_switch():
    with pytest.raises(IndexError):
        ex.FloatStr2Float(["char_str"] * 3).transform(obj([["a", "b"]]))
    with pytest.raises(TypeError):
        ex.FloatStr2Float(None).transform(obj([["a"]]))
    f = ex.FloatStr2Float(None, activate_flag=0).fit(obj([["a"], ["b"]]))
    X = obj([["1"]])
    assert f.transform(X) is X
    with pytest.raises(ValueError):
        f.transform(obj([["1", "2"]]))
    with pytest.raises(AssertionError):
        f.fit(obj(["1"]))


def test_messages(switches, debug_records):
    switches("debug")
    X = obj([["1", "a"]])
    ex.FloatStr2Float(["float_str"]).fit(X).transform(X)
    ex.CompressStrings().fit(X).transform(X)
    assert debug_records() == [
        "FloatStr2Float: Starting fit(1x2)", "FloatStr2Float: Ending fit(1x2)",
        "FloatStr2Float: Starting transform(1x2)", "FloatStr2Float: Ending transform(1x2)",
        "CompressStrings: Starting fit(1x2)", "CompressStrings: Ending fit(1x2)",
        "CompressStrings: Starting transform(1x2)", "CompressStrings: Ending transform(1x2)"]
