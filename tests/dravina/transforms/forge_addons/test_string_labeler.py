import re
import warnings

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.dravina.transforms import forge_addons as fa
from quarvel_libs.dravina.transforms.forge_addons import StringLabeler
from releases import nan_string_dtype, needs_nan_string_dtype


def obj(*values):
    a = np.empty(len(values), dtype=object)
    a[:] = list(values)
    return a


def reference_label_map(dfc):
    m, n = {}, 0
    for v in dfc:
        if v in m:
            continue
        m[v] = n
        n += 1
    return m


def reference_labels(column, label_map):
    return np.vectorize(lambda v: label_map[v] if v in label_map else -1)(column)


class Loud:
    """Equal to its text and hashed like it."""

    def __init__(self, text):
        self.text = text

    def __hash__(self):
        return hash(self.text)

    def __eq__(self, other):
        return self.text == (other.text if isinstance(other, Loud) else other)


NAN_A, NAN_B = float("nan"), float("nan")

MAP_INPUTS = {
    "texts": obj("b", "a", "b", "c"),
    "equal numbers of three types": obj(1, 1.0, True, "1", 2, 0, False),
    "missing markers": obj(None, NAN_A, NAN_A, NAN_B, np.float64("nan"), "", None),
    "objects with own equality": obj(Loud("a"), "a", Loud("b"), "b"),
    "tuples": obj((1, 2), (1, 2), (2, 1)),
    "strided column": np.array([["p", 1], ["q", 2], ["p", 3]], dtype=object)[:, 0],
    "float array": np.array([1.5, np.nan, 1.5, np.nan]),
    "list": ["x", "y", "x"],
    "text array": np.array(["u", "v", "u"]),
    "empty": obj(),
}


@pytest.mark.parametrize("column", MAP_INPUTS.values(), ids=MAP_INPUTS.keys())
def test_label_map_is_the_first_occurrence_loop(column):
    got, expected = StringLabeler.get_label_map(column), reference_label_map(column)
    assert list(got.items()) == list(expected.items()) or (
        # NaN keys that are not the same object never equal each other
        [repr(k) for k in got] == [repr(k) for k in expected] and list(got.values()) == list(expected.values()))
    assert all(type(v) is int for v in got.values())


def test_label_map_of_the_letter_example():
    m = StringLabeler.get_label_map(obj("b", "a", "b", "c"))
    assert m == {"b": 0, "a": 1, "c": 2} and list(m) == ["b", "a", "c"]
    assert StringLabeler.get_labels(obj("c", "z", "b"), m).tolist() == [2, -1, 0]


class CountingMap(dict):
    pass


LABEL_CASES = {
    "texts": (obj("c", "z", "b", None), {"b": 0, "a": 1, "c": 2}),
    "mixed equal keys": (obj(1.0, True, "1", NAN_A, NAN_B), {1: 5, "1": 6, NAN_A: 7}),
    "2-D object": (np.array([["a", "b"], ["c", "a"]], dtype=object), {"a": 0, "c": 1}),
    "transposed 2-D object": (np.array([["a", "b"], ["c", "a"]], dtype=object).T, {"a": 0, "c": 1}),
    "dict subclass": (obj("a", "b"), CountingMap(a=3)),
    "float codes": (obj("a", "b"), {"a": 0.5}),
    "int first then float": (obj("a", "b", "c"), {"a": 1, "b": 2.7}),
    "codes beyond int64": (obj("a", "b"), {"a": 2**70}),
    "float array": (np.array([1.0, 2.0, np.nan]), {1: 0, 2.0: 1}),
    "text array": (np.array(["a", "q"]), {"a": 4}),
    "list": (["a", "q"], {"a": 4}),
    # Repeated objects, equal texts held by distinct objects, unseen texts.
    "shared text objects": (obj(*(["a", "b", "zz"] * 50 + ["".join(["a"]), "".join(["z", "z"])])),
                            {"b": 0, "a": 1, "c": 2}),
    "a str subclass value": (obj("a", np.str_("a"), "b"), {"a": 0, "b": 1}),
    "a number key beside texts": (obj("a", "b"), {"a": 0, 1: 1}),
    "a bool code": (obj("a", "b"), {"a": True}),
}


@pytest.mark.parametrize("column, label_map", LABEL_CASES.values(), ids=LABEL_CASES.keys())
def test_labels_match_numpy_vectorize(column, label_map):
    got, expected = StringLabeler.get_labels(column, label_map), reference_labels(column, label_map)
    assert type(got) is type(expected) and got.dtype == expected.dtype and got.shape == expected.shape
    assert got.tolist() == expected.tolist()


@pytest.mark.parametrize("call, kind, message", [
    (lambda: StringLabeler.get_labels(obj(), {"a": 0}), ValueError, "cannot call `vectorize` on size 0 inputs"),
    (lambda: StringLabeler.get_labels(obj(["a"]), {"a": 0}), TypeError, "unhashable type: 'list'"),
    (lambda: StringLabeler.get_label_map(obj("a", ["a"])), TypeError, "unhashable type: 'list'"),
    (lambda: StringLabeler.get_labels(obj("a", "b"), {"a": 1, "b": "x"}), ValueError, "invalid literal"),
])
def test_label_errors_are_the_interpreters(call, kind, message):
    with pytest.raises(kind, match=re.escape(message)):
        call()


# ---- fit and transform ------------------------------------------------------

N = 40
NUMERIC = np.arange(N, dtype=float) / 2
CATEGORICAL = np.array(["red", "blue"] * (N // 2), dtype=object)
PLAIN = np.array([f"text {i}" for i in range(N)], dtype=object)
DATES = np.array([f"2021-03-{1 + i % 28:02d}" for i in range(N)], dtype=object)


def table(*columns):
    return np.column_stack(columns).astype(object)


def test_mixed_table_keeps_order_replacing_string_columns():
    X = table(NUMERIC, CATEGORICAL, PLAIN, DATES)
    sl = StringLabeler().fit(X, None, ["num", 7, "free", "when"], [np.dtype("float64"), np.dtype("O"), "object",
                                                                   np.dtype("O")])
    assert (sl.string_feats_, sl.string_categorical_feats_, sl.string_datetime_feats_) == ([1, 2, 3], [1], [3])
    assert sl.label_maps_ == {1: {"red": 0, "blue": 1}} and sl.col_count_ == 4
    out = sl.transform(X)
    assert out.shape == (N, 3) and out.dtype == np.float64
    assert sl.new_column_names_ == ["num", "7__catlist", "when__dt"]
    assert sl.new_column_dtypes_ == [np.dtype("float64"), np.int16, np.int64]
    assert out[:, 0].tolist() == NUMERIC.tolist() and out[:2, 1].tolist() == [0, 1]
    expected_epochs = np.array(DATES, dtype="datetime64[ns]").astype(np.int64)
    assert out[:, 2].tolist() == expected_epochs.astype(float).tolist()


def test_epoch_and_code_columns_on_their_own():
    X = table(CATEGORICAL, DATES)
    sl = StringLabeler(col_names=[7, "when"], col_dtypes=["object", "object"]).fit(X, None)
    out = sl.transform(table(obj(*(["blue", "green"] * (N // 2))), DATES))
    assert out.dtype == np.int64 and out[:2, 0].tolist() == [1, -1]
    assert out[0, 1] == np.datetime64("2021-03-01", "ns").astype(np.int64)
    assert sl.new_column_names_ == ["7__catlist", "when__dt"]


OFFSET_DATES = {
    # one instant per text, in UTC, whatever offset it was written with
    "different offsets": (["2020-01-01 00:00:00+01:00", "2020-01-01 00:00:00+02:00"],
                          ["2019-12-31T23:00", "2019-12-31T22:00"]),
    "one offset": (["2020-01-01 00:00:00+01:00", "2020-01-02 00:00:00+01:00"],
                   ["2019-12-31T23:00", "2020-01-01T23:00"]),
    "no offset": (["2020-01-01 00:00:00", "2020-01-02 00:00:00"], ["2020-01-01T00:00", "2020-01-02T00:00"]),
}


@pytest.mark.parametrize("texts, instants", OFFSET_DATES.values(), ids=OFFSET_DATES.keys())
def test_a_date_column_fit_accepts_is_read_the_same_way_by_transform(texts, instants):
    X = table(np.array(texts * (N // 2), dtype=object))
    sl = StringLabeler().fit(X, None, ["when"], ["object"])
    assert sl.string_datetime_feats_ == [0]
    out = sl.transform(X)
    expected = np.array(instants * (N // 2), dtype="datetime64[ns]").astype(np.int64)
    assert out.dtype == np.int64 and out[:, 0].tolist() == expected.tolist()
    assert sl.get_epochs_from_datetime(X[:, 0]).tolist() == expected.tolist()


@pytest.mark.parametrize("flag, dates, categorical", [(True, [0], []), (1, [], [0]), (False, [], [0])])
def test_only_the_true_object_turns_date_detection_on(flag, dates, categorical):
    few_dates = np.array(["2021-01-01", "2021-01-02"] * (N // 2), dtype=object)
    sl = StringLabeler(datetime_to_epoch=flag).fit(table(few_dates), None, ["d"], ["object"])
    assert (sl.string_datetime_feats_, sl.string_categorical_feats_) == (dates, categorical)
    assert list(sl.label_maps_) == categorical


def test_checks_are_looked_up_through_the_module_alias(monkeypatch):
    checks = [k for k, v in vars(fa).items() if getattr(v, "__name__", "") == "quarvel_libs.utils.column_checks"]
    seen = []
    monkeypatch.setattr(getattr(fa, checks[0]), "is_categorical", lambda col: seen.append(len(col)) or True)
    sl = StringLabeler(datetime_to_epoch=False).fit(table(PLAIN), None, ["p"], ["object"])
    assert seen == [N] and sl.string_categorical_feats_ == [0] and len(sl.label_maps_[0]) == N


def test_fit_arguments_win_over_constructor_ones():
    sl = StringLabeler(col_names=["a"], col_dtypes=["object"])
    sl.fit(table(NUMERIC), None, ["b"], [np.float32])
    assert sl.col_names_ == ["b"] and sl.string_feats_ == []
    assert sl.transform(table(NUMERIC)).dtype == np.float32 and sl.new_column_names_ == ["b"]


# A caller passing a frame's own dtypes: texts are object on pandas 2 and the
# string dtype on pandas 3 (both spelled here); the opt-in "string" dtype
# never counted as text.
@pytest.mark.parametrize("text_dtype, texts", [
    (object, [1, 2]),
    pytest.param(nan_string_dtype("python"), [1, 2], marks=needs_nan_string_dtype),
    (pd.StringDtype(), []),
])
def test_a_frames_text_dtypes_mark_string_columns(text_dtype, texts):
    frame = pd.DataFrame({"n": NUMERIC, "c": CATEGORICAL, "d": DATES}).astype({"c": text_dtype, "d": text_dtype})
    sl = StringLabeler().fit(table(NUMERIC, CATEGORICAL, DATES), None, list(frame.columns), list(frame.dtypes))
    assert sl.string_feats_ == texts and sl.string_datetime_feats_ == texts[1:]


def test_every_column_plain_text_gives_an_empty_table():
    X = table(PLAIN, PLAIN)
    sl = StringLabeler().fit(X, None, ["a", "b"], ["object", "object"])
    out = sl.transform(X)
    assert out.shape == (N, 0)
    assert sl.new_column_names_ == [] and sl.new_column_dtypes_ == []


def test_width_mismatch_is_refused_before_any_column():
    X = table(NUMERIC, CATEGORICAL, NUMERIC, NUMERIC, NUMERIC)
    sl = StringLabeler().fit(X, None, list("abcde"), [np.float64, "object", np.float64, np.float64, np.float64])
    sl.transform(X)
    fitted = dict(vars(sl))
    with pytest.raises(ValueError, match=re.escape("Input dimensions not the same as in fit (5) and predict (4)")):
        sl.transform(X[:, :4])
    assert sl.new_column_names_ == [] and sl.new_column_dtypes_ == []
    assert {k: v for k, v in vars(sl).items() if not k.startswith("new_")} == {
        k: v for k, v in fitted.items() if not k.startswith("new_")}


@pytest.mark.parametrize("names, dtypes, kind", [
    (["a"], None, TypeError),
    (["a"], [], IndexError),
])
def test_missing_dtypes_fail_in_indexing(names, dtypes, kind):
    with pytest.raises(kind):
        StringLabeler().fit(table(NUMERIC), None, names, dtypes)


def test_identity_attributes():
    a, b = StringLabeler(), StringLabeler()
    assert a.name == "StringLabeler" and a.uid == a.long_name != b.uid
    assert re.fullmatch(r"TA2-StringLabeler_[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}", a.uid)
    assert (a.drop_string_cols, a.datetime_to_epoch, a.col_names, a.col_dtypes) == (True, True, None, None)


def _words(count, rows):
    return obj(*[f"w{i % count}" for i in range(rows)])


CATEGORICAL_COLUMNS = {
    "few words, many rows": _words(12, 1000),
    "two words": _words(2, 4),
    "nineteen words in a hundred rows": _words(19, 100),
    "twenty words": _words(20, 1000),
    "one row": obj("a"),
    "shared text objects": obj(*(["x", "y", "z"] * 40 + ["".join(["q"]), "".join(["x"])])),
    "text and None (general path, refused)": obj("a", None, "a", "b"),
    "numpy str scalars (general path)": obj(*[np.str_(f"w{i % 3}") for i in range(60)]),
}


@pytest.mark.parametrize("column", CATEGORICAL_COLUMNS.values(), ids=CATEGORICAL_COLUMNS.keys())
def test_one_pass_categorical_check_matches_the_module_steps(monkeypatch, column):
    X = np.column_stack([column, column])
    runs = []
    for general in (False, True):
        if general:
            own = fa.col_checks.is_categorical
            monkeypatch.setattr(fa.col_checks, "is_categorical", lambda dfc: own(dfc))
        sl = StringLabeler(datetime_to_epoch=False)
        try:
            sl.fit(X, None, ["a", "b"], ["object", "object"])
        except TypeError as e:  # np.unique refuses to sort the mixed column
            runs.append(str(e))
            continue
        maps = {k: list(v.items()) for k, v in sl.label_maps_.items()}
        runs.append((sl.string_feats_, sl.string_categorical_feats_, maps))
    assert runs[0] == runs[1]


def _cycled(texts, rows=120):
    return obj(*[texts[i % len(texts)] for i in range(rows)])


DATE_COLUMNS = {
    "words": _cycled([f"level_{i}" for i in range(12)]),
    "iso dates": _cycled(["2020-01-31", "2021-02-28", "1999-12-01"]),
    "iso times": _cycled(["2020-01-31 10:00:00", "2020-01-31T11:30:00"]),
    "day first": _cycled(["13/01/2020", "14/01/2020", "01/02/2020"]),
    "month names": _cycled(["March 3 2001", "April 4 2002"]),
    "different offsets": _cycled(["2020-01-01 00:00:00+01:00", "2020-01-01 00:00:00+02:00"]),
    "offsets and a naive time": _cycled(["2020-01-01 00:00:00+01:00", "2020-01-01 00:00:00"]),
    "outside the nanosecond range": _cycled(["1500-01-01", "2020-01-01"]),
    "dates and a word": _cycled(["2020-01-01", "2020-01-02", "soon"]),
    "missing texts": _cycled(["", "NaT", "2020-01-01"]),
    "now and today": _cycled(["now", "today"]),
    "number texts": _cycled(["1", "2", "3"]),
    "below pandas' cache size": _cycled(["2020-01-01", "x"], rows=50),
    "too many distinct values to cache": obj(*[f"2020-01-{1 + i % 28:02d}" for i in range(28)] * 3),
}


@pytest.mark.parametrize("column", DATE_COLUMNS.values(), ids=DATE_COLUMNS.keys())
def test_date_test_of_distinct_texts_matches_the_whole_column(monkeypatch, column):
    import pandas.core.tools.datetimes as tools

    own_cache_test, sizes = tools.should_cache, []
    monkeypatch.setattr(tools, "should_cache", lambda arg, *a, **k: sizes.append(len(arg)) or own_cache_test(arg, *a, **k))
    X = np.column_stack([column, column])
    runs = []
    for general in (False, True):
        if general:
            sizes.clear()
            own = fa.col_checks.is_string_in_datetime_format
            monkeypatch.setattr(fa.col_checks, "is_string_in_datetime_format", lambda col: own(col))
        with warnings.catch_warnings(record=True) as seen:  # pandas' day-first warning, for one
            warnings.simplefilter("always")
            sl = StringLabeler().fit(X, None, ["a", "b"], ["object", "object"])
        maps = {k: list(v.items()) for k, v in sl.label_maps_.items()}
        said = [(w.category, str(w.message)) for w in seen]
        runs.append((sl.string_datetime_feats_, sl.string_categorical_feats_, maps, said))
        if not general:
            # The distinct texts reach pandas in place of the column when it
            # caches; texts the native date read takes never reach pandas.
            distinct = len(set(column))
            assert (distinct in sizes) <= (len(column) > 50 and distinct <= 0.7 * min(500, len(column) // 10))
    assert runs[0] == runs[1]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert fa.col_checks.is_string_in_datetime_format(column) == (runs[0][0] == [0, 1])
