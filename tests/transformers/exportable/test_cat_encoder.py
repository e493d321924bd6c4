import warnings

import numpy as np
import pytest
import scipy.sparse as sp
from sklearn.preprocessing import OneHotEncoder, OrdinalEncoder

import quarvel_libs.transformers.exportable as ex

TRAIN = np.array([["a", "x"], ["b", "y"]], dtype=object)


def encoder(encoding, handle_unknown="error", **kwargs):
    return ex.CatEncoder(encoding, "auto", np.float64, handle_unknown, **kwargs)


def test_constructor_stores_arguments():
    enc = encoder("onehot")
    assert list(vars(enc)) == ["encoding", "categories", "dtype", "handle_unknown", "sklearn_version_family",
                               "activate_flag", "encoder"]
    assert enc.get_params() == {"encoding": "onehot", "categories": "auto", "dtype": np.float64,
                                "handle_unknown": "error", "sklearn_version_family": "1", "activate_flag": True}
    with pytest.raises(TypeError, match="got an unexpected keyword argument 'sparse'"):
        encoder("onehot", sparse=True)


@pytest.mark.parametrize("encoding, cls, sparse", [
    ("ordinal", OrdinalEncoder, None), ("Ordinal", OrdinalEncoder, None), ("other", OrdinalEncoder, None),
    (None, OrdinalEncoder, None), ("onehot", OneHotEncoder, True), ("onehot-dense", OneHotEncoder, False),
])
def test_encoder_choice(encoding, cls, sparse):
    enc = encoder(encoding, handle_unknown="ignore", sklearn_version_family=None)
    assert type(enc.encoder) is cls
    params = enc.encoder.get_params()
    assert params["categories"] == "auto" and params["dtype"] is np.float64
    if cls is OrdinalEncoder:
        assert params["handle_unknown"] == "error"  # never handed to the ordinal encoder
    else:
        assert params["handle_unknown"] == "ignore" and params["sparse_output"] is sparse


class Word:
    """An encoding word that records the texts it is compared with."""

    def __init__(self, equal_to):
        self.equal_to, self.compared = equal_to, []

    def __eq__(self, other):
        self.compared.append(other)
        return other == self.equal_to

    __hash__ = object.__hash__


@pytest.mark.parametrize("equal_to, compared, cls", [
    ("ordinal", ["ordinal"], OrdinalEncoder),
    ("onehot", ["ordinal", "onehot"], OneHotEncoder),
    ("onehot-dense", ["ordinal", "onehot", "onehot-dense"], OneHotEncoder),
    (None, ["ordinal", "onehot", "onehot-dense"], OrdinalEncoder),
])
def test_encoding_word_compared_in_table_order(equal_to, compared, cls):
    word = Word(equal_to)
    enc = encoder(word)
    assert word.compared == compared and type(enc.encoder) is cls


@pytest.mark.parametrize("family", ["020dev", "019"])
def test_old_family_needs_categorical_encoder(family):
    with pytest.raises(ImportError, match="cannot import name 'CategoricalEncoder' from 'sklearn.preprocessing'"):
        encoder("ordinal", sklearn_version_family=family)


def test_fit_and_transform():
    enc = encoder("onehot")
    assert enc.fit(TRAIN) is enc and enc.n_features_in_ == 2
    assert enc.categories_found is enc.encoder.categories_
    Y = enc.transform(TRAIN)
    assert sp.issparse(Y) and Y.toarray().tolist() == [[1, 0, 1, 0], [0, 1, 0, 1]]
    enc.set_params(encoding="ordinal")
    assert isinstance(enc.encoder, OneHotEncoder)  # built once, by the constructor


def test_switch_off():
    enc = encoder("ordinal", activate_flag=False)
    enc.fit(TRAIN)
    assert enc.n_features_in_ == 2 and not hasattr(enc, "categories_found")
    assert not hasattr(enc.encoder, "categories_")
    assert enc.transform(TRAIN) is TRAIN


@pytest.mark.parametrize("encoding, unseen, expected, text", [
    ("ordinal", "c", [[-1.0, 0.0], [1.0, 1.0]], "Found unknown categories  in column 0 during transform"),
    ("onehot-dense", "c", [[0, 0, 1, 0], [0, 1, 0, 1]], "Found unknown categories  in column 0 during transform"),
    # a bracket inside the category: the whole error text is the warning
    ("ordinal", "c[1", [[-1.0, 0.0], [1.0, 1.0]],
     "Found unknown categories ['c[1'] in column 0 during transform"),
])
def test_unseen_categories_warn_and_retry(encoding, unseen, expected, text):
    enc = encoder(encoding).fit(TRAIN)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        Y = enc.transform(np.array([[unseen, "x"], ["b", "y"]], dtype=object))
    assert [(w.category, str(w.message)) for w in caught] == [(Warning, text)]
    np.testing.assert_array_equal(Y, expected)
    assert enc.encoder.handle_unknown == "error"
    if encoding == "ordinal":
        assert enc.encoder.unknown_value is None


@pytest.mark.parametrize("encoding, expected", [("ordinal", [[-1.0, 0.0], [1.0, 1.0]]),
                                               ("onehot-dense", [[0, 0, 1, 0], [0, 1, 0, 1]])])
def test_retry_never_writes_the_shared_encoder(encoding, expected):
    enc = encoder(encoding).fit(TRAIN)
    shared = enc.encoder
    state = dict(vars(shared))
    settings_seen = []

    class Probe(str):
        """An unseen label that notes the shared encoder's settings whenever the encoder hashes it."""

        def __hash__(self):
            settings_seen.append((shared.handle_unknown, getattr(shared, "unknown_value", None)))
            return str.__hash__(self)

    with pytest.warns(Warning, match="^Found unknown categories  in column 0"):
        Y = enc.transform(np.array([[Probe("c"), "x"], ["b", "y"]], dtype=object))
    np.testing.assert_array_equal(Y, expected)
    # Hashed by the first transform and by the retry, and each time another
    # thread would have seen the settings given at construction.
    assert len(settings_seen) >= 2 and set(settings_seen) == {("error", None)}
    assert vars(shared).keys() == state.keys() and all(vars(shared)[k] is v for k, v in state.items())


@pytest.mark.parametrize("retried", [OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=-1),
                                     OneHotEncoder(handle_unknown="ignore")], ids=["ordinal", "onehot"])
def test_retried_encoders_transform_writes_no_attribute(retried):
    # Why the retry may run on a shallow copy: the copy shares all the state transform reads.
    state = dict(vars(retried.fit(TRAIN)))
    retried.transform(np.array([["c", "x"], ["b", "z"]], dtype=object))
    assert vars(retried).keys() == state.keys() and all(vars(retried)[k] is v for k, v in state.items())


@pytest.mark.parametrize("version, tolerated", [
    (["0", "24", "2"], True), (["1", "0"], True), (["0", "23", "1"], False), (["2", "0", "1"], False),
])
def test_tolerance_follows_recorded_version(monkeypatch, version, tolerated):
    monkeypatch.setattr(ex, "sklearn_version_list", version)
    enc = encoder("ordinal").fit(TRAIN)
    X = np.array([["c", "x"]], dtype=object)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        if tolerated:
            np.testing.assert_array_equal(enc.transform(X), [[-1.0, 0.0]])
        else:
            with pytest.raises(ValueError, match="Found unknown categories"):
                enc.transform(X)


def test_unreadable_minor_version_replaces_the_encoder_error(monkeypatch):
    monkeypatch.setattr(ex, "sklearn_version_list", ["0", "24rc1"])
    enc = encoder("ordinal").fit(TRAIN)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(ValueError, match="invalid literal for int"):
            enc.transform(np.array([["c", "x"]], dtype=object))


class FailingEncoder:
    """Raises the given errors in turn, recording handle_unknown at each call."""

    def __init__(self, *errors):
        self.errors = list(errors)
        self.handle_unknown = "error"
        self.seen = []

    def transform(self, X):
        self.seen.append(self.handle_unknown)
        raise self.errors.pop(0)


@pytest.mark.parametrize("error", [ValueError("found unknown categories ['c'] in column 0"), TypeError("Found")])
def test_other_errors_pass_unchanged(error):
    enc = encoder("ordinal")
    enc.encoder = FailingEncoder(error)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(type(error)) as info:
            enc.transform(TRAIN)
    assert info.value is error


def test_failing_retry_restores_encoder():
    second = RuntimeError("retry")
    enc = encoder("onehot")
    enc.encoder = FailingEncoder(ValueError("Found unknown categories ['c'] in column 0"), second)
    with pytest.warns(Warning, match=r"^Found unknown categories  in column 0$"):
        with pytest.raises(RuntimeError) as info:
            enc.transform(TRAIN)
    assert info.value is second
    assert enc.encoder.seen == ["error", "ignore"] and enc.encoder.handle_unknown == "error"


def test_messages(switches, debug_records):
    switches("debug")
    encoder("onehot-dense").fit(TRAIN).transform(TRAIN)
    assert debug_records() == ["CatEncoder: Starting fit(2x2)", "CatEncoder: Ending fit(2x2)",
                               "CatEncoder: Starting transform(2x2)", "CatEncoder: Ending transform(2x4)"]
