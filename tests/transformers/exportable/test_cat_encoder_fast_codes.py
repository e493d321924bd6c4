"""CatEncoder's native ordinal codes against OrdinalEncoder's own transform."""
import copy
import warnings

import numpy as np
import pandas as pd
import pytest
import sklearn
from layouts import MEMORY_LAYOUTS, Text, one_row, strided
from outcomes import outcome
from sklearn.preprocessing import OrdinalEncoder

import quarvel_libs.transformers.exportable as ex


def table(rows):
    out = np.empty((len(rows), len(rows[0])), dtype=object)
    out[:] = rows
    return out


TRAIN = table([["a", "x"], ["b", "y"], ["c", "x"], ["a", "z"], ["".join(["b", ""]), "y"]])
CASES = {
    "all seen": (TRAIN, table([["c", "z"], ["a", "x"], ["b", "y"]])),
    "equal texts, other objects": (TRAIN, table([["".join(["a"]), "".join(["x", ""])]] * 4)),
    "unseen label": (TRAIN, table([["a", "x"], ["new", "y"]])),
    "NaN cell": (table([["a", "x"], ["b", np.nan]]), table([["b", np.nan], ["a", "x"]])),
    "None cell": (table([["a", "x"], ["b", None]]), table([["b", None], ["a", "x"]])),
    "str subclass": (TRAIN, table([[Text("a"), "x"]])),
    "numbers": (table([[1, 2.0], [3, 4.0]]), table([[3, 2.0], [1, 4.0]])),
    "number among texts": (TRAIN, table([["a", 1]])),
    "strided view": (TRAIN, strided(TRAIN)),
}


def same(a, b):
    # The memory layout is part of the result: it follows the installed
    # release's own transform (row-major up to 1.9, column-major from 1.10).
    if isinstance(a, np.ndarray):
        return isinstance(b, np.ndarray) and a.dtype == b.dtype and a.shape == b.shape and a.flags.c_contiguous == \
            b.flags.c_contiguous and a.strides == b.strides and np.array_equal(a, b, equal_nan=a.dtype.kind == "f") \
            and [type(x) for x in a.flat] == [type(x) for x in b.flat]
    return a == b


@pytest.mark.parametrize("dtype", [np.float64, ">f8", np.int32, "float32", np.int64])
@pytest.mark.parametrize("name", list(CASES))
def test_codes_match_the_encoders_transform(name, dtype):
    train, new = CASES[name]
    fitted, _ = outcome(lambda: ex.CatEncoder("ordinal", "auto", dtype, "error").fit(train))
    if isinstance(fitted, tuple):  # missing values with an int dtype: refused at fit by both
        assert fitted == outcome(lambda: OrdinalEncoder(dtype=dtype).fit(train))[0]
        return
    ours = fitted
    # The same encoder's transform, called the way the general path calls it.
    reference = ours.encoder
    got, got_warnings = outcome(lambda: ours.transform(new))
    expected, _ = outcome(lambda: reference.transform(new))
    if isinstance(expected, tuple) and expected[0] is ValueError:
        # Unknown categories: a warning, then -1 for them.
        assert got_warnings and got_warnings[0][0].startswith("Found unknown categories")
        retry = OrdinalEncoder(dtype=dtype, handle_unknown="use_encoded_value", unknown_value=-1).fit(train)
        expected = retry.transform(new)
    assert same(got, expected)


def test_given_categories_and_fitted_frame_match():
    categories = [["c", "b", "a"], ["z", "y", "x"]]
    ours = ex.CatEncoder("ordinal", categories, np.float64, "error").fit(TRAIN)
    assert same(ours.transform(TRAIN), OrdinalEncoder(categories=categories).fit(TRAIN).transform(TRAIN))
    frame = pd.DataFrame(TRAIN, columns=["p", "q"])
    fitted = ex.CatEncoder("ordinal", "auto", np.float64, "error").fit(frame)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        got = fitted.transform(TRAIN)
    assert any("feature names" in str(w.message) for w in caught)
    assert same(got, OrdinalEncoder().fit(frame).transform(pd.DataFrame(TRAIN, columns=["p", "q"])))


def test_pandas_output_is_left_to_the_encoder():
    with sklearn.config_context(transform_output="pandas"):
        got = ex.CatEncoder("ordinal", "auto", np.float64, "error").fit(TRAIN).transform(TRAIN)
    assert isinstance(got, pd.DataFrame)


class PlainOrdinal(OrdinalEncoder):
    """Not OrdinalEncoder itself, so CatEncoder takes its general path."""


def general_twin(fitted):
    twin = copy.deepcopy(fitted)
    twin.encoder.__class__ = PlainOrdinal
    return twin


UNSEEN = {
    "second column": table([["a", "x"], ["b", "new"], ["c", "y"]]),
    "both columns, several labels": table([["n1", "x"], ["n2", "q"], ["n1", "y"], ["a", "q2"]]),
    "bracket in an unseen label": table([["a", "x"], ["[n]", "y"], ["n]", "x"]]),
    "bracket in a later column only": table([["n", "x"], ["a", "[q]"]]),
    "unseen, then a non-text cell": table([["n", "x"], ["a", 1.5]]),
}


@pytest.mark.parametrize("dtype", [np.float64, "float32", np.int8, np.int64, np.uint8, bool, object])
@pytest.mark.parametrize("name", list(UNSEEN))
def test_unseen_labels_match_the_general_path(name, dtype):
    fast = ex.CatEncoder("ordinal", "auto", dtype, "error").fit(TRAIN)
    slow = general_twin(fast)
    got, got_warnings = outcome(lambda: fast.transform(UNSEEN[name]))
    expected, expected_warnings = outcome(lambda: slow.transform(UNSEEN[name]))
    assert same(got, expected)
    assert got_warnings == expected_warnings and expected_warnings
    assert fast.encoder.handle_unknown == "error" and fast.encoder.unknown_value is None


@pytest.mark.parametrize("version", [["0", "23", "2"], ["2", "0"], ["0", "x1"]])
def test_unseen_labels_under_intolerant_releases_raise_as_the_general_path(monkeypatch, version):
    fast = ex.CatEncoder("ordinal", "auto", np.float64, "error").fit(TRAIN)
    slow = general_twin(fast)
    monkeypatch.setattr(ex, "sklearn_version_list", version)
    new = UNSEEN["second column"]
    got, expected = outcome(lambda: fast.transform(new)), outcome(lambda: slow.transform(new))
    assert got == expected and got[0][0] is ValueError


def test_unseen_label_warning_as_error_raises_as_the_general_path():
    fast = ex.CatEncoder("ordinal", "auto", np.float64, "error").fit(TRAIN)
    slow = general_twin(fast)
    new = UNSEEN["second column"]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(Warning) as fast_error:
            fast.transform(new)
        with pytest.raises(Warning) as slow_error:
            slow.transform(new)
    assert str(fast_error.value) == str(slow_error.value) == "Found unknown categories  in column 1 during transform"


# ---- native fit against OrdinalEncoder's own fit ------------------------------

FIT_INPUTS = {
    **{name: make(TRAIN) for name, make in MEMORY_LAYOUTS.items()},
    "one row": one_row(TRAIN),
    "columns of unequal variety": table([["a", "x"], ["a", "y"], ["".join(["a", ""]), "z"], ["b", "y"]]),
    "NaN cell": CASES["NaN cell"][0],
    "None cell": CASES["None cell"][0],
    "str subclass": table([["a", "x"], [Text("b"), "y"]]),
    "numbers": CASES["numbers"][0],
    "text and number": table([["a", "x"], [1, "y"]]),
}
ENCODER_SETTINGS = {
    "plain": {},
    "given categories": {"categories": [["c", "b", "a"], ["z", "y", "x"]]},
    "at most 2 categories": {"max_categories": 2},
    "minimum frequency": {"min_frequency": 2},
    "unknown value": {"handle_unknown": "use_encoded_value", "unknown_value": -1},
}


def fitted_state(encoder):
    state = {name: value for name, value in vars(encoder).items() if name != "categories_"}
    cats = [(c.dtype, [(type(v), id(v)) for v in c]) for c in encoder.categories_]
    return state, cats


@pytest.mark.parametrize("settings", list(ENCODER_SETTINGS))
@pytest.mark.parametrize("name", list(FIT_INPUTS))
def test_fit_matches_the_encoders_fit(name, settings):
    X = FIT_INPUTS[name]
    ours = ex.CatEncoder("ordinal", "auto", np.float64, "error")
    ours.encoder.set_params(**ENCODER_SETTINGS[settings])
    theirs = OrdinalEncoder(dtype=np.float64, **ENCODER_SETTINGS[settings])
    got, expected = outcome(lambda: ours.fit(X)), outcome(lambda: theirs.fit(X))
    if isinstance(expected[0], tuple):
        assert got == expected
        return
    # The same objects stand for the categories: the first seen of each text.
    assert repr(fitted_state(ours.encoder)) == repr(fitted_state(theirs))
    assert ours.categories_found is ours.encoder.categories_
    assert same(ours.encoder.transform(X), theirs.transform(X))
