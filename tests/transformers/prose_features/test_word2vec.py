import copy
import pickle
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from gensim.models import Word2Vec
from sklearn.decomposition import PCA

import quarvel_libs.transformers.prose_features as pf


class Recorder:
    """A reducer that keeps what it was fitted on and passes rows through."""

    def __init__(self):
        self.fits, self.batches = [], []

    def fit(self, X):
        self.fits.append(np.array(X))
        return self

    def transform(self, X):
        self.batches.append(len(X))
        return X


class Spelled(pf.Word2VecTransformer):
    """Sentence vectors through the method, one call per cell."""

    def w2v_for_sentence(self, train_w2v, words):
        return super().w2v_for_sentence(train_w2v, words)


@pytest.fixture(scope="module")
def corpus(make_sentences):
    cells = make_sentences(np.random.default_rng(1), 400)
    cells[::7] = [c + " caf\u00e9 na\u00efve" for c in cells[::7]]
    return cells


@pytest.fixture(scope="module")
def fitted(corpus):
    X = np.column_stack([np.arange(len(corpus)), corpus])
    return pf.Word2VecTransformer(output_dim=50, text_columns=[1], min_count=1).fit(X)


def identity_reduced(t):
    t.truncated_svd = [Recorder()]
    t.prev_fit_size = [0]
    t.is_svd_fit = [False]
    return t


def test_construction():
    t = pf.Word2VecTransformer()
    assert (t.output_dim, t.svd_num_iter, t.text_columns, t.activate_flag, t.min_count, t.drop_columns) == \
        (30, 5, None, True, 5, False)
    assert (t.w2v_models, t.truncated_svd, t.is_svd_fit, t.prev_fit_size, t.pca_max_size) == ([], [], [], [], 50000)
    assert (t.transformer_name, t.first_time, t.columns_added_flag, t.column_headers_list) == \
        ("word2vec", True, False, [])
    assert t.column_headers_list is not pf.Word2VecTransformer().column_headers_list
    assert t.rng.random() == np.random.default_rng(33).random()


@pytest.mark.parametrize("options, changed", [
    ({"svd_num_iter": 9}, {}),
    ({"svm_num_iter": 9}, {"svd_num_iter": 9}),
    ({"min_count": 2, "activate_flag": False}, {}),
    ({}, {}),
    ({"output_dim": 10, "drop_columns": True, "text_columns": [4], "column_headers_list": ["a"]},
     {"output_dim": 10, "drop_columns": True, "text_columns": [4], "column_headers_list": ["a"]}),
])
def test_options_override_some_arguments(options, changed):
    t = pf.Word2VecTransformer(text_processing_options=options)
    params = t.get_params()
    defaults = pf.Word2VecTransformer().get_params()
    assert params["text_processing_options"] is options
    assert {k: v for k, v in params.items() if k != "text_processing_options" and v != defaults[k]} == changed
    assert t.columns_added_flag is False


def test_clone_pickle_and_copy(fitted):
    for t in (pf.Word2VecTransformer(), pf.Word2VecTransformer(column_headers_list=[]), fitted):
        twin = clone(t)
        assert twin.get_params().keys() == t.get_params().keys()
        assert "Word2VecTransformer(" in repr(t)
    for twin in (pickle.loads(pickle.dumps(fitted)), copy.deepcopy(fitted)):
        assert len(twin.w2v_models) == 1 and twin.text_columns == [1]


def test_fit_trains_one_model_per_column(monkeypatch):
    made = []
    monkeypatch.setattr(pf, "Word2Vec", lambda corpus, **kw: made.append((corpus, kw)) or "model")
    X = np.array([[" a  b\tc ", "x"], ["", "y z"]], dtype=object)
    t = pf.Word2VecTransformer(output_dim=3, min_count=1, text_columns=[1, 0])
    assert t.fit(X) is t
    assert made == [([["x"], ["y", "z"]], {"min_count": 1, "vector_size": 50, "workers": 4}),
                    ([["a", "b", "c"], []], {"min_count": 1, "vector_size": 50, "workers": 4})]
    assert t.w2v_models == ["model", "model"] and t.is_svd_fit == [False, False] and t.prev_fit_size == [0, 0]
    assert all(type(r) is PCA and r.get_params() == PCA(n_components=3).get_params() for r in t.truncated_svd)
    monkeypatch.setattr(pf, "gensim_major_version", 3)
    t.fit(X)
    assert made[-1][1] == {"min_count": 1, "size": 50, "workers": 4}
    with pytest.raises(AttributeError):
        t.fit(np.array([[1.5, "a"]], dtype=object))


HUGE_COLUMN_LIST = """
import resource, sys
import numpy as np
import quarvel_libs.transformers.prose_features as pf

class Lying(list):
    def __len__(self):
        return 10 ** 12

columns = Lying([0]) if sys.argv[1] == "lying" else range(10 ** 10)
t = pf.Word2VecTransformer(text_columns=columns)
# what may still be allocated: far less than the lists' length, so that a fit
# that grows them one item at a time stops here instead of taking the machine
with open("/proc/self/status") as status:
    used = next(int(line.split()[1]) * 1024 for line in status if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (used + 2 ** 30, used + 2 ** 30))
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
try:
    t.fit(np.array([["a b"]], dtype=object))
except MemoryError:
    grown = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - peak
    print("MemoryError", grown < 64 * 1024, t.w2v_models)
"""


@pytest.mark.parametrize("columns", ["lying", "range"])
def test_fit_with_more_columns_than_memory_fails_at_once(columns):
    # as [None] * len(text_columns) fails, before any list grows
    out = subprocess.run([sys.executable, "-c", HUGE_COLUMN_LIST, columns], capture_output=True, text=True,
                         timeout=120)
    assert out.stdout.split() == ["MemoryError", "True", "[]"], out.stderr[-2000:]


def test_fit_detects_text_columns(review_table):
    X, _ = review_table
    t = pf.Word2VecTransformer(output_dim=2).fit(X)
    assert t.text_columns.tolist() == [1] and len(t.w2v_models) == 1
    empty = pf.Word2VecTransformer(text_columns=[]).fit(X)
    assert empty.w2v_models == [] and empty.transform(X) is X


def test_sentence_vector_is_the_mean_of_known_words(fitted):
    model = fitted.w2v_models[0]
    a, b = model.wv["alpha"], model.wv["beta"]
    got = fitted.w2v_for_sentence(model, ["alpha", "unknown", "beta", "alpha"])
    assert got.dtype == np.float64 and got.shape == (50,)
    np.testing.assert_array_equal(got, (np.zeros(50) + a + b + a) / 3)
    assert not fitted.w2v_for_sentence(model, []).any()


class Raising:
    def __init__(self, error):
        self.error = error

    @property
    def wv(self):
        raise self.error


def test_sentence_vector_skips_only_ordinary_errors(fitted):
    assert not fitted.w2v_for_sentence(Raising(ValueError("x")), ["alpha"]).any()
    with pytest.raises(KeyboardInterrupt):
        fitted.w2v_for_sentence(Raising(KeyboardInterrupt()), ["alpha"])


CELLS = ["alpha beta alpha", "", "   ", "nothing known", "caf\u00e9 alpha\u3000beta", "na\u00efve\x1cgamma",
         "alpha\tbeta\ngamma  delta", np.str_("beta gamma"), "caf\u00e9"]


@pytest.mark.parametrize("generated", [False, True])
def test_native_sentence_vectors_equal_the_method(fitted, make_sentences, generated):
    cells = make_sentences(np.random.default_rng(2), 50) if generated else CELLS
    column = np.array(cells, dtype=object)
    native = identity_reduced(copy.deepcopy(fitted))
    spelled = identity_reduced(Spelled(**fitted.get_params()))
    spelled.w2v_models = fitted.w2v_models
    np.testing.assert_array_equal(native.generate_feature(0, column), spelled.generate_feature(0, column))
    np.testing.assert_array_equal(native.truncated_svd[0].fits[0], spelled.truncated_svd[0].fits[0])
    if not generated:
        assert not native.truncated_svd[0].fits[0][[1, 2, 3]].any()


class SubArray(np.ndarray):
    def __getitem__(self, key):
        return np.ndarray.__getitem__(self, key) * 2


class Counted(Word2Vec):
    """A model whose `wv` is read through a property."""

    @property
    def wv(self):
        self.reads = getattr(self, "reads", 0) + 1
        return self.__dict__["wv"]

    @wv.setter
    def wv(self, value):
        self.__dict__["wv"] = value


def big_endian(model):
    model.wv.vectors = model.wv.vectors.astype(">f4")


def as_matrix(model):
    model.wv.vectors = np.asmatrix(model.wv.vectors)


def as_subclass(model):
    model.wv.vectors = model.wv.vectors.view(SubArray)


def index_override(model):
    model.wv.get_index = lambda key, default=None: 0


def counted(model):
    model.__class__ = Counted


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")  # the matrix subclass
@pytest.mark.parametrize("tweak", [big_endian, as_matrix, as_subclass, index_override, counted])
def test_native_sentence_vectors_fall_back_where_the_proof_ends(fitted, tweak):
    model = copy.deepcopy(fitted.w2v_models[0])
    tweak(model)
    column = np.array(CELLS, dtype=object)
    native = identity_reduced(copy.deepcopy(fitted))
    native.w2v_models = [model]
    spelled = identity_reduced(Spelled(**fitted.get_params()))
    spelled.w2v_models = [copy.deepcopy(model)]
    np.testing.assert_array_equal(native.generate_feature(0, column), spelled.generate_feature(0, column))
    assert getattr(native.w2v_models[0], "reads", None) == getattr(spelled.w2v_models[0], "reads", None)


def test_native_sentence_vectors_follow_rebound_batch_functions(fitted, monkeypatch):
    column = np.array(CELLS, dtype=object)
    monkeypatch.setattr(pf, "_compute_end_index", lambda column, index, num_batches, batch_size: 2)
    t = identity_reduced(copy.deepcopy(fitted))
    t.generate_feature(0, column)
    seen = t.truncated_svd[0].fits[0]
    assert seen[:2].any() and not seen[2:].any()  # the rows past the one batch keep their zeros


class Miscounted:
    """A column whose len() disagrees with what its slices yield."""

    def __init__(self, length, per_slice):
        self.length, self.per_slice = length, per_slice

    def __len__(self):
        return self.length

    def __getitem__(self, rows):
        return ["alpha beta"] * self.per_slice


class Overflowing(np.ndarray):
    """An object array whose len() counts one row and whose slices are all of it."""

    def __len__(self):
        return 1

    def __getitem__(self, rows):
        return np.asarray(self)


class Unsliceable:
    def __len__(self):
        return 1

    def __iter__(self):
        return iter(["the quick fox"] * 5000)


def outcome(call):
    try:
        return call()
    except Exception as e:
        return type(e), str(e)


COLUMNS = {
    "undercounted": lambda: Miscounted(1, 5000),
    "overcounted": lambda: Miscounted(9000, 3),
    "one cell a slice": lambda: Miscounted(20, 1),  # numpy broadcasts the one vector
    "no slices": Unsliceable,
    "array slices past len": lambda: np.array(["alpha beta"] * 5000, dtype=object).view(Overflowing),
    "frame": lambda: pd.DataFrame({"text": CELLS[:6] * 7, "n": range(42)}),  # iterating yields the labels
    "list": lambda: list(CELLS) * 900,
    "series": lambda: pd.Series(CELLS * 900, index=range(100, 100 + 9 * 900)),
    "tuple": lambda: tuple(CELLS),
}


# The native pass writes only the rows its buffer holds; a column whose cells
# do not match its len() meets what the method path meets.
@pytest.mark.parametrize("make", COLUMNS.values(), ids=COLUMNS.keys())
def test_columns_of_any_kind_meet_the_method_path(fitted, make):
    native = identity_reduced(copy.deepcopy(fitted))
    spelled = identity_reduced(Spelled(**fitted.get_params()))
    spelled.w2v_models = fitted.w2v_models
    got, expected = outcome(lambda: native.generate_feature(0, make())), outcome(lambda: spelled.generate_feature(0, make()))
    if isinstance(expected, tuple):
        assert got == expected
    else:
        np.testing.assert_array_equal(got, expected)
    if make in (COLUMNS["list"], COLUMNS["series"], COLUMNS["tuple"]):
        column = np.array(list(make()), dtype=object)
        np.testing.assert_array_equal(got, identity_reduced(copy.deepcopy(fitted)).generate_feature(0, column))


def test_non_text_cells_fail(fitted):
    with pytest.raises(AttributeError):
        copy.deepcopy(fitted).generate_feature(0, np.array(["alpha", 1.5], dtype=object))
    with pytest.raises(IndexError):
        pf.Word2VecTransformer().generate_feature(0, np.array(["alpha"], dtype=object))


def test_reducer_fit_rule(fitted):
    t = identity_reduced(copy.deepcopy(fitted))
    reducer = t.truncated_svd[0]
    for rows, fitted_on in [(0, []), (1000, [1000]), (500, [1000]), (2000, [1000, 2000]), (8001, [1000, 2000, 8001])]:
        out = t.generate_feature(0, np.array(["alpha beta"] * rows, dtype=object))
        assert out.shape == (rows, 50) and out.dtype == np.float64
        assert [len(f) for f in reducer.fits] == fitted_on and t.prev_fit_size == [fitted_on[-1] if fitted_on else 0]
    assert reducer.batches[-2:] == [8000, 1]
    assert t.is_svd_fit == [True]


@pytest.mark.parametrize("sizes, fitted_on", [((49999,), [49999]), ((50000,), [50000]), ((60000, 70000), [50000])])
def test_reducer_sees_at_most_50000_rows(fitted, sizes, fitted_on):
    t = identity_reduced(copy.deepcopy(fitted))
    twin = np.random.default_rng(33)
    for rows in sizes:
        column = np.array(["alpha", "beta gamma", "delta"] * (rows // 3) + ["alpha"] * (rows % 3), dtype=object)
        t.generate_feature(0, column)
    assert [len(f) for f in t.truncated_svd[0].fits] == fitted_on
    if sizes[0] >= 50000:
        picked = twin.choice(sizes[0], 50000, replace=False)
        full = identity_reduced(copy.deepcopy(fitted)).generate_feature(0, column[:sizes[0]])
        np.testing.assert_array_equal(t.truncated_svd[0].fits[0], full[picked])


def test_transform_appends_output_dim_columns(fitted, corpus):
    X = np.column_stack([np.arange(len(corpus)), corpus])
    t = pf.Word2VecTransformer(output_dim=10, text_columns=[1], min_count=1, column_headers_list=["id", "text"])
    out = t.fit(X).transform(X)
    assert out.shape == (len(corpus), 12) and np.asarray(out[:, 2:], dtype=float).dtype == np.float64
    assert t.column_headers_list[2:] == ["NewTextFeature_%d_word2vec(text)_%d" % (i, i) for i in range(10)]
    with pytest.raises(ValueError):
        pf.Word2VecTransformer(output_dim=51, text_columns=[1], min_count=1).fit(X).transform(X)
