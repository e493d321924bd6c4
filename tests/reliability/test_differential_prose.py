"""prose_features' native fast paths give, bit for bit, what the module's own
steps give.

Fast paths (call: what runs natively [source]; how the test turns it off):
- TextTransformer.replace_special_chars: fused cleaning of an object matrix
  [text_transformer.cpp]; rebinds replace_nan, replace_unicode.
- Word2VecTransformer.generate_feature: native sentence vectors [word2vec.cpp];
  rebinds _compute_num_batches.
"""
import copy

import numpy as np
import pytest
from hypothesis import given
from hypothesis import strategies as st

import quarvel_libs.transformers.prose_features as pf
from differential import array_recipe, cells, compare, from_recipe, fuzz, general_path, views

VOCAB = ["alpha", "beta", "gamma", "delta", "caf\u00e9", "na\u00efve", "unknown", "", " ", "\u3000", "\t", "x\x00y"]


def sentences():
    return st.lists(st.sampled_from(VOCAB), max_size=6).map(" ".join)


def text_cells():
    return st.one_of(sentences(), cells(), st.sampled_from([np.nan, "nan", "NaN", None, b"raw", 10 ** 20,
                                                             np.float32(0.1), np.str_("beta gamma")]))


@views()
@fuzz
@given(X=array_recipe(text_cells(), ndim=(2,)))
def test_text_cleaning(subclasses, X):
    def make():
        Xb = from_recipe(X, subclasses)
        return (lambda: pf.TextTransformer({}).replace_special_chars(Xb)), (lambda: Xb)

    compare(make, lambda: general_path(pf, "replace_nan", "replace_unicode"))


class Recorder:
    """A reducer that keeps what it was fitted on and passes rows through."""

    def __init__(self):
        self.fits = []

    def fit(self, X):
        self.fits.append(np.array(X))
        return self

    def transform(self, X):
        return X


@pytest.fixture(scope="module")
def fitted():
    rng = np.random.default_rng(1)
    words = ["alpha", "beta", "gamma", "delta", "caf\u00e9", "na\u00efve"]
    corpus = np.array([" ".join(rng.choice(words, rng.integers(2, 7))) for _ in range(200)], dtype=object)
    X = np.column_stack([np.arange(len(corpus)), corpus])
    return pf.Word2VecTransformer(output_dim=50, text_columns=[1], min_count=1).fit(X)


@views()
@fuzz
@given(column=array_recipe(sentences() | st.sampled_from([np.str_("beta gamma"), "caf\u00e9"]), ndim=(1,)))
def test_word2vec_sentence_vectors(fitted, subclasses, column):
    def make():
        t = copy.deepcopy(fitted)
        t.truncated_svd, t.prev_fit_size, t.is_svd_fit = [Recorder()], [0], [False]
        c = from_recipe(column, subclasses)
        return (lambda: t.generate_feature(0, c)), (lambda: t.truncated_svd[0].fits)

    compare(make, lambda: general_path(pf, "_compute_num_batches"))
