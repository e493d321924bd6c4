import copy
import inspect
import pickle

import numpy as np
import pytest
from sklearn.base import clone

import quarvel_libs.transformers.prose_features as pf

OPTIONS = {"word2vec": {"output_dim": 4}}


def new_names(header, first, count=4):
    return ["NewTextFeature_%d_word2vec(%s)_%d" % (i, header, i) for i in range(first, first + count)]


def test_signature_and_state():
    assert str(inspect.signature(pf.TextTransformer)) == (
        "(text_processing_options, column_headers_list=[], drop_columns=False, min_num_words=3, "
        "columns_to_be_deleted=[], text_columns=None, activate_flag=True)")
    assert pf.TextTransformer.__bases__ == (pf.BaseEstimator, pf.TransformerMixin)
    assert pf.TextTransformer.__doc__.startswith("TextTransformer is the point of entry")
    t = pf.TextTransformer(OPTIONS)
    assert (t.is_first, t.columns_added_flag, t.transformer_objs) == (True, False, [])
    assert t.transformer_map == {"word2vec": pf.Word2VecTransformer}
    assert type(t.text_detector) is pf.SmallDataTextDetector
    assert clone(t).get_params() == t.get_params()


def test_end_to_end_on_a_sentence_column(review_table):
    X, headers = review_table
    X[5, 1] = np.nan
    X[6, 1] = "caf\u00e9 alpha beta"
    given = list(headers)
    t = pf.TextTransformer(OPTIONS, column_headers_list=given)
    assert t.fit(X) is t
    assert t.text_columns.tolist() == [1] and len(t.transformer_objs) == 1
    assert X[5, 1] == "" and X[6, 1] == "caf alpha beta"  # cleaned in the caller's matrix
    out = t.transform(X)
    assert out.shape == (300, 8)
    assert out[:, :4].tolist() == X.tolist()
    assert np.isfinite(out[:, 4:].astype(float)).all()
    assert t.column_headers_list == headers + new_names("review", 0)
    assert given == headers and t.is_first is False and t.columns_added_flag is True
    stored = t.column_headers_list
    again = t.transform(X)
    assert again.shape == out.shape and t.column_headers_list is stored
    np.testing.assert_array_equal(again[:, 4:].astype(float), out[:, 4:].astype(float))
    for twin in (pickle.loads(pickle.dumps(t)), copy.deepcopy(t)):
        np.testing.assert_array_equal(twin.transform(X)[:, 4:].astype(float), out[:, 4:].astype(float))


def test_no_sentence_column_means_nothing_happens():
    X = np.array([[1, "a"], [2, "b"], [3, "nan"]] * 20, dtype=object)
    t = pf.TextTransformer(OPTIONS)
    assert t.fit(X) is t and len(t.text_columns) == 0 and t.transformer_objs == []
    assert t.transform(X) is X and X[2, 1] == "nan" and t.is_first is True
    given = pf.TextTransformer(OPTIONS, text_columns=[])
    assert given.fit(X) is given and given.transformer_objs == [] and given.transform(X) is X


def test_inactive_transform_returns_its_input(review_table):
    X, headers = review_table
    t = pf.TextTransformer(OPTIONS, headers, activate_flag=False).fit(X)
    assert len(t.transformer_objs) == 1
    X[0, 1] = "nan"
    assert t.transform(X) is X and X[0, 1] == "nan" and t.is_first is True


@pytest.fixture
def two_sentence_columns(make_sentences):
    rng = np.random.default_rng(3)
    X = np.empty((200, 6), dtype=object)
    for j in range(6):
        X[:, j] = make_sentences(rng, 200) if j in (3, 5) else rng.integers(0, 9, 200)
    return X, ["c%d" % j for j in range(6)]


@pytest.mark.parametrize("drop, to_delete, deleted", [
    (True, [0], [0, 3, 5]),
    (1, [0], [0]),
    (True, None, [3, 5]),
    (False, None, []),
    (False, [], []),
])
def test_deleted_columns(two_sentence_columns, drop, to_delete, deleted):
    X, headers = two_sentence_columns
    t = pf.TextTransformer(OPTIONS, headers, drop_columns=drop, columns_to_be_deleted=to_delete, text_columns=[3, 5])
    out = t.fit(X).transform(X)
    kept = [j for j in range(6) if j not in deleted]
    assert out.shape == (200, len(kept) + 8) and out[:, :len(kept)].tolist() == X[:, kept].tolist()
    assert t.column_headers_list == [headers[j] for j in kept] + new_names("c3", 0) + new_names("c5", 4)


def test_repeated_header_names_are_removed_by_position(two_sentence_columns):
    X, _ = two_sentence_columns
    headers = ["dup", "a", "dup", "s1", "b", "s2"]
    t = pf.TextTransformer(OPTIONS, headers, columns_to_be_deleted=[2], text_columns=[3, 5])
    t.fit(X).transform(X)
    assert t.column_headers_list[:5] == ["dup", "a", "s1", "b", "s2"]


def test_headers_follow_the_deleted_positions_counted_from_the_right(two_sentence_columns):
    X, headers = two_sentence_columns
    t = pf.TextTransformer(OPTIONS, headers, columns_to_be_deleted=[-1, 13, 0], text_columns=[3, 5])
    out = t.fit(X).transform(X)
    assert out.shape == (200, 6 + 8 - 2)  # the last position and 13 are the same column
    assert t.column_headers_list == headers[1:] + new_names("c3", 0) + new_names("c5", 4)[:-1]


@pytest.mark.parametrize("to_delete, error, message", [
    ([2 ** 63, 2 ** 65], IndexError, "cannot fit 'int' into an index-sized integer"),
    ([1.5], TypeError, "list indices must be integers or slices, not float"),
])
def test_deleted_positions_index_the_headers_as_a_list(two_sentence_columns, to_delete, error, message):
    X, headers = two_sentence_columns
    t = pf.TextTransformer(OPTIONS, headers, columns_to_be_deleted=to_delete, text_columns=[3, 5]).fit(X)
    with pytest.raises(error, match=f"^{message}$"):
        t.transform(X)
    assert t.column_headers_list == headers and t.is_first is False


def test_errors(review_table):
    X, headers = review_table
    with pytest.raises(AttributeError, match="keys"):
        pf.TextTransformer(None, headers, text_columns=[1]).fit(X)
    with pytest.raises(KeyError, match="nope"):
        pf.TextTransformer({"word2vec": {}, "nope": {}}, headers, text_columns=[1]).fit(X)
    with pytest.raises(TypeError, match="^argument after \\*\\* must be a mapping, not NoneType$"):
        pf.TextTransformer({"word2vec": None}, headers, text_columns=[1]).fit(X)
    with pytest.raises(TypeError):
        pf.TextTransformer(OPTIONS).transform(X)
    assert pf.TextTransformer(OPTIONS, activate_flag=False).transform(X) is X
