import copy
import inspect
import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline
from sklearn.tree import DecisionTreeClassifier
from sklearn.utils._param_validation import InvalidParameterError

import quarvel_libs.sklearn.rapid_level_mapper as rlm
from quarvel_libs.sklearn.rapid_level_mapper import RapidLevelMapper


def obj(*rows):
    return np.array(rows, dtype=object)


def column(*values):
    return np.array([[v] for v in values], dtype=object)


# ---- the encoder ----------------------------------------------------------

def test_fit_builds_one_table_per_column_and_transform_reads_it():
    enc = RapidLevelMapper().fit(column("a", "b", "c"))
    assert enc.ordinalEncodingTables_ == {0: {"a": 0, "b": 1, "c": 2}}
    codes, mask = enc._transform(column("c", "a"))
    assert codes.tolist() == [[2], [0]] and codes.dtype == np.dtype(int)
    assert mask.tolist() == [[True], [True]] and mask.dtype == bool
    assert enc.transform(column("c", "a")).tolist() == [[2.0], [0.0]]


def test_codes_follow_the_given_category_order():
    enc = RapidLevelMapper(categories=[np.array(["b", "a"], dtype=object)]).fit(column("a", "b"))
    assert enc._transform(column("a", "b", "a"))[0].ravel().tolist() == [1, 0, 1]


@pytest.mark.parametrize("handle_unknown", ["ignore", "use_first_category", "infrequent_if_exist"])
def test_tolerant_modes_encode_unseen_as_first_category(handle_unknown):
    enc = RapidLevelMapper(handle_unknown=handle_unknown).fit(column("a", "b", "c"))
    X = column("b", "z")
    codes, mask = enc._transform(X)
    assert codes.ravel().tolist() == [1, 0] and mask.ravel().tolist() == [True, False]
    assert X[1, 0] == "z"  # the caller's data is never written
    assert enc.transform(X).ravel().tolist() == [1.0, 0.0]
    assert not hasattr(enc, "unknown_value") or enc.unknown_value is None


def test_unseen_category_fails_by_the_attribute_not_the_argument():
    enc = RapidLevelMapper().fit(column("a", "b", "c"))
    with pytest.raises(ValueError, match=r"^Found unknown categories \['z'\] in column 0 during transform$"):
        enc._transform(column("b", "z"), handle_unknown="ignore")
    tolerant = RapidLevelMapper(handle_unknown="ignore").fit(column("a", "b"))
    assert tolerant._transform(column("z"), handle_unknown="error")[1].tolist() == [[False]]


def test_later_columns_are_not_examined_after_an_unknown():
    enc = RapidLevelMapper().fit(obj(["a", 1], ["b", 2]))
    with pytest.raises(ValueError, match="in column 0"):
        enc._transform(obj(["z", 9], ["a", 1]))


def test_numeric_columns_go_through_the_sorted_categories():
    enc = RapidLevelMapper(handle_unknown="tolerant").fit(np.array([[1.0], [2.0], [5.0]]))
    codes, mask = enc._transform(np.array([[5.0], [2.0], [7.0]]))
    assert codes.ravel().tolist() == [2, 1, 0] and mask.ravel().tolist() == [True, True, False]


def test_fixed_width_texts_are_widened_before_the_first_category_is_written():
    enc = RapidLevelMapper(handle_unknown="tolerant").fit(np.array([["longlabel"], ["zz"]]))
    X = np.array([["q"], ["zz"]])  # '<U2' cannot hold 'longlabel'
    assert enc._transform(X)[0].ravel().tolist() == [0, 1]
    assert X.dtype == np.dtype("<U2") and X[0, 0] == "q"


def test_width_mismatch_fails_before_any_column(monkeypatch):
    enc = RapidLevelMapper().fit(obj(["a", "b"]))
    calls = []
    monkeypatch.setattr(rlm, "_fast_encode", lambda *a, **k: calls.append(a))
    with pytest.raises(ValueError, match="features"):
        enc._transform(column("a"))
    assert calls == []


def test_categories_of_another_width_than_X():
    enc = RapidLevelMapper().fit(obj(["a", "b"]))
    del enc.n_features_in_
    with pytest.raises(ValueError, match=r"^The number of features in X is different to the number of features of "
                                         r"the fitted data. The fitted data had 2 features and the X has 1 features.$"):
        enc._transform(column("a"))


@pytest.mark.parametrize("result, message", [
    (([], 0), r"^not enough values to unpack \(expected 3, got 2\)$"),
    (([], 0, 0, 0), r"^too many values to unpack \(expected 3\)$"),
])
def test_check_X_must_give_three_values(monkeypatch, result, message):
    enc = RapidLevelMapper().fit(column("a"))
    monkeypatch.setattr(enc, "_check_X", lambda X: result)
    with pytest.raises(ValueError, match=message):
        enc._transform(column("a"))


def test_refit_replaces_every_table_and_none_tables_give_the_same_codes():
    enc = RapidLevelMapper().fit(column("a", "b"))
    first = enc.ordinalEncodingTables_
    enc.fit(column("x", "y", "z"))
    assert enc.ordinalEncodingTables_ is not first and enc.ordinalEncodingTables_ == {0: {"x": 0, "y": 1, "z": 2}}
    with_tables = enc._transform(column("z", "x"))[0]
    enc.ordinalEncodingTables_ = None
    assert np.array_equal(enc._transform(column("z", "x"))[0], with_tables)


def test_fit_on_missing_values_and_frames():
    # Current scikit-learn reads encoded_missing_value in fit.
    enc = RapidLevelMapper().fit(column("a", np.nan, "c"))
    assert enc.categories_[0][-1] is np.nan and enc.ordinalEncodingTables_[0]["a"] == 0
    frame = pd.DataFrame({"s": ["u", "v", "u"], "n": [3, 1, 3]})
    enc = RapidLevelMapper().fit(frame)
    assert enc.transform(frame).tolist() == [[0.0, 1.0], [1.0, 0.0], [0.0, 1.0]]
    assert list(enc.ordinalEncodingTables_[1]) == [1, 3]


def test_signatures_and_parameter_validation():
    assert str(inspect.signature(RapidLevelMapper)) == "(categories='auto', dtype=<class 'numpy.float64'>, " \
                                                       "handle_unknown='error')"
    params = inspect.signature(RapidLevelMapper._transform).parameters
    assert list(params)[:4] == ["self", "X", "handle_unknown", "force_all_finite"]
    assert all(p.kind == p.KEYWORD_ONLY for p in list(params.values())[4:])
    with pytest.raises(TypeError):
        RapidLevelMapper().fit(column("a"), None, None)
    with pytest.raises(InvalidParameterError):
        RapidLevelMapper(handle_unknown=5).fit(column("a"))
    assert "unknown_value" not in vars(RapidLevelMapper(handle_unknown="ignore"))


def test_clone_pickle_deepcopy_and_search():
    X = obj(*[["a", "x"], ["b", "y"], ["a", "y"], ["c", "x"]] * 5)
    y = np.arange(len(X)) % 2
    enc = RapidLevelMapper(handle_unknown="ignore").fit(X)
    for twin in (pickle.loads(pickle.dumps(enc)), copy.deepcopy(enc)):
        assert twin.ordinalEncodingTables_ == enc.ordinalEncodingTables_
        assert np.array_equal(twin.transform(X), enc.transform(X))
    assert clone(enc).get_params() == enc.get_params()
    pipe = Pipeline([("enc", RapidLevelMapper()), ("tree", DecisionTreeClassifier(random_state=0))])
    search = GridSearchCV(pipe, {"enc__handle_unknown": ["error", "ignore"]}, cv=2, n_jobs=2).fit(X, y)
    assert search.best_estimator_.named_steps["enc"].ordinalEncodingTables_[0] == {"a": 0, "b": 1, "c": 2}


# ---- the module's functions -----------------------------------------------

def test_original_encode_numpy():
    uniques = np.array([1, 3])
    assert rlm._original_encode_numpy(np.array([2]), uniques, encode=True, check_unknown=False)[1].tolist() == [1]
    with pytest.raises(ValueError, match=r"^y contains previously unseen labels: \[np.int64\(2\)\]$"):
        rlm._original_encode_numpy(np.array([2]), uniques, encode=True)
    assert rlm._original_encode_numpy(np.array([3]), uniques) is uniques
    found, inverse = rlm._original_encode_numpy(np.array([5, 1, 5]), encode=True)
    assert found.tolist() == [1, 5] and inverse.tolist() == [1, 0, 1]


def test_check_unknown_without_unseen_values():
    diff, mask = rlm._original_encode_check_unknown(obj("a", "b"), obj("a", "b", "c"), return_mask=True)
    assert diff == [] and mask.tolist() == [True, True] and mask.dtype == bool
    diff, mask = rlm._original_encode_check_unknown(np.array([1, 2]), np.array([1, 2]), True)
    assert diff == [] and mask.tolist() == [True, True]
    assert rlm._original_encode_check_unknown(np.array([4, 1, 9]), np.array([1, 2])) == [4, 9]


def test_fast_encode_python_and_its_errors():
    uniques, codes = rlm._fast_encode_python(obj("b", "a", "b"), encode=True, table={})
    assert uniques.dtype == object and uniques.tolist() == ["a", "b"] and codes.tolist() == [1, 0, 1]
    with pytest.raises(ValueError, match=r"^y contains previously unseen labels: 'z'$"):
        rlm._fast_encode_python(obj("a", "z"), obj("a"), encode=True)
    with pytest.raises(TypeError, match="^argument must be a string or number$"):
        rlm._fast_encode(obj("a", 1))
    with pytest.raises(TypeError, match="^argument must be a string or number$"):
        rlm._fast_encode(obj("a", []), obj("a"), encode=True)
    assert rlm._fast_encode(np.array([3, 1]), np.array([1, 3]), encode=True, table={1: 7})[1].tolist() == [1, 0]


# ---- native passes against the interpreter's steps -------------------------

class Label:
    """A category with Python-level equality: only the interpreter's route takes it."""

    def __init__(self, text):
        self.text = text

    def __eq__(self, other):
        return isinstance(other, Label) and other.text == self.text

    def __hash__(self):
        return hash(self.text)

    def __repr__(self):
        return f"Label({self.text!r})"


class Codes(dict):
    pass


def reference_check_unknown(values, uniques, return_mask=False):
    uniques_set = set(uniques)
    diff = list(set(values) - uniques_set)
    if not return_mask:
        return diff
    mask = np.array([v in uniques_set for v in values]) if diff else np.ones(len(values), dtype=bool)
    return diff, mask


def reference_fast_encode_python(values, uniques, table):
    table = table or {u: i for i, u in enumerate(uniques)}
    try:
        return np.array([table[v] for v in values])
    except KeyError as e:
        raise ValueError("y contains previously unseen labels: %s" % str(e))


NAN = float("nan")
CASES = [
    (["a", "b", "a"], ["a", "b"], None),
    (["a", "z", "a", "y"], ["a", "b"], None),
    ([1, 1.0, True, 2], [1, 2], None),
    ([None, NAN, "x", 3], [None, NAN, "x", 3], None),
    ([float("nan"), "x"], [NAN, "x"], None),
    ([2**70, "x"], [2**70, "x"], None),
    ([Label("a"), Label("b")], [Label("a"), Label("b")], None),
    (["a", Label("a")], ["a", Label("a")], None),
    (["a", "b"], ["a", "b"], Codes(a=0, b=1)),
    (["a", "b"], ["a", "b"], {"a": 2**70, "b": 1}),
    (["a", "b"], ["a", "b"], {"a": 0.5, "b": True}),
    (["a", "b"], ["a", "b"], {"a": "x", "b": "y"}),
    ([], ["a"], None),
]


@pytest.mark.parametrize("values, uniques, table", CASES)
def test_native_passes_match_the_interpreter(values, uniques, table):
    V, U = np.array(values + [None], dtype=object)[:-1], np.array(uniques + [None], dtype=object)[:-1]
    diff, mask = rlm._original_encode_check_unknown(V, U, return_mask=True)
    want_diff, want_mask = reference_check_unknown(V, U, return_mask=True)
    assert diff == want_diff and mask.dtype == want_mask.dtype and np.array_equal(mask, want_mask)
    assert rlm._original_encode_check_unknown(V, U) == reference_check_unknown(V, U)
    try:
        want = reference_fast_encode_python(V, U, table)
    except ValueError as e:
        with pytest.raises(ValueError, match="^" + __import__("re").escape(str(e)) + "$"):
            rlm._fast_encode_python(V, U, encode=True, table=table)
        return
    got = rlm._fast_encode_python(V, U, encode=True, table=table)[1]
    assert got.dtype == want.dtype and got.tolist() == want.tolist()


def test_strided_and_rebound_numpy_take_the_general_route(monkeypatch):
    V = obj("a", "x", "b", "x", "a")[::2]
    assert rlm._fast_encode_python(V, obj("a", "b"), encode=True)[1].tolist() == [0, 1, 0]
    calls = []

    class NumpyProxy:
        def __getattr__(self, name):
            calls.append(name)
            return getattr(np, name)

    monkeypatch.setattr(rlm, "np", NumpyProxy())
    assert rlm._fast_encode_python(V, obj("a", "b"), encode=True)[1].tolist() == [0, 1, 0]
    assert rlm._original_encode_check_unknown(obj("q"), obj("a"), True)[1].tolist() == [False]
    assert calls == ["array", "array"]


# ---- scikit-learn's estimator checks ----------------------------------------

CHECK_TABLE = [
    (RapidLevelMapper(), {
        "check_do_not_raise_errors_in_init_or_set_params":
            "the constructor compares handle_unknown with 'error' to decide on unknown_value",
        "check_estimators_nan_inf": "the base's fit accepts NaN; transform validates X with _check_X's default, "
                                    "which refuses it",
        "check_fit2d_predict1d": "_transform checks the feature count before validating X, so 1-D input fails "
                                 "with the feature-count message",
    }),
]


@pytest.mark.parametrize("estimator, expected", CHECK_TABLE, ids=lambda v: type(v).__name__ if not
                         isinstance(v, dict) else "")
def test_only_the_listed_estimator_checks_fail(estimator, expected, estimator_checks):
    estimator_checks.assert_fail_exactly(estimator, expected)


def test_tags_state_what_transform_accepts():
    from sklearn.utils import get_tags
    tags = get_tags(RapidLevelMapper())
    assert tags.transformer_tags is not None and tags.input_tags.categorical and tags.input_tags.string
    assert not tags.input_tags.allow_nan
    with pytest.raises(ValueError, match="NaN"):
        RapidLevelMapper().fit(column("a", np.nan)).transform(column("a", np.nan))


def test_native_passes_match_the_interpreter_on_many_distinct_objects():
    # More distinct objects than the passes remember, equal texts held by
    # distinct objects, repeats and unseen values: the unseen list keeps the
    # order of set(values) exactly.
    rng = np.random.default_rng(1)
    texts = ["".join(["v", str(i % 50_000)]) for i in range(120_000)]
    V = np.array(texts, dtype=object)[rng.permutation(120_000)]
    U = np.array(["v%d" % i for i in range(0, 50_000, 2)], dtype=object)
    diff, mask = rlm._original_encode_check_unknown(V, U, return_mask=True)
    want_diff, want_mask = reference_check_unknown(V, U, return_mask=True)
    assert diff == want_diff and np.array_equal(mask, want_mask)
    V[~mask] = U[0]
    table = {u: i for i, u in enumerate(U)}
    assert np.array_equal(rlm._fast_encode_python(V, U, encode=True, table=table)[1],
                          reference_fast_encode_python(V, U, table))
