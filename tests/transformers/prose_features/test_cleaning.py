import subprocess
import sys

import numpy as np
import pytest

import quarvel_libs.transformers.prose_features as pf


def test_load_binds_names_in_order():
    names = [n for n in vars(pf) if not n.startswith("__")]
    assert names == ["statistics", "gensim", "np", "pd", "Word2Vec", "BaseEstimator", "TransformerMixin", "PCA",
                     "DateDatasetDetector", "SEED", "gensim_major_version", "custom_unique", "replace_nan",
                     "_compute_num_batches", "_compute_end_index", "replace_unicode", "ProseFeaturesList",
                     "SmallDataTextDetector", "TextTransformer", "SmallDataTextTransformer", "Word2VecTransformer"]
    import gensim
    assert pf.SEED == 33 and pf.gensim_major_version == int(gensim.__version__.split(".")[0])
    assert pf.ProseFeaturesList.__bases__ == (object,) and pf.ProseFeaturesList.word2vec == "word2vec"
    assert pf.replace_nan.__doc__ == "Replaces nan in text columns"
    assert pf.replace_unicode.__doc__ == "Replaces special characters in text columns"


LOAD_PROBE = """
import sys, gensim
gensim.__version__ = sys.argv[1]
try:
    import quarvel_libs.transformers.prose_features as pf
except ValueError as e:
    print("ValueError")
else:
    print(pf.gensim_major_version)
"""


@pytest.mark.parametrize("version, outcome", [("3.8.3", "3"), ("4.3.2", "4"), ("x.1", "ValueError")])
def test_gensim_major_version_at_load(version, outcome):
    out = subprocess.run([sys.executable, "-c", LOAD_PROBE, version], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == outcome


def test_load_fails_without_the_date_detector():
    code = ("import sys; sys.modules['quarvel_libs.detectors.date_time.calendar_probe'] = None\n"
            "try:\n import quarvel_libs.transformers.prose_features\nexcept ImportError: print('ImportError')")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "ImportError"


def test_replace_nan_blanks_only_the_text_nan():
    column = np.array([np.nan, "nan", "NaN", None, 1, 2.5], dtype=object)
    out = pf.replace_nan(column)
    assert out.dtype.kind == "U" and out.tolist() == ["", "", "NaN", "None", "1", "2.5"]
    assert column[1] == "nan" and column[3] is None  # below 10000 rows the argument is left alone


@pytest.mark.parametrize("rows", [10000, 25000])
def test_replace_nan_works_in_place_from_10000_rows(rows):
    column = np.array([np.nan, "a", 3] * (rows // 3) + [np.nan] * (rows % 3), dtype=object)
    assert pf.replace_nan(column) is column
    assert column[0] == "" and column[1] == "a" and column[2] == "3" and column[-1] == ""


@pytest.mark.parametrize("rows, batches", [(0, 0), (1, 1), (10000, 1), (10001, 2), (25000, 3)])
def test_batch_count(rows, batches):
    assert pf._compute_num_batches(np.zeros(rows), 10000) == batches


def test_batch_ends():
    column = np.zeros(25000)
    assert [pf._compute_end_index(column, i, 3, 10000) for i in range(3)] == [10000, 20000, 25000]


@pytest.mark.parametrize("text, expected", [
    ("plain ascii, kept as is!", "plain ascii, kept as is!"),
    ("caf\u00e9 \u20ac5 na\u00efve", "caf 5 nave"),
    ("\U0001F600 x \ud800y", " x y"),
    ("", ""),
])
def test_replace_unicode(text, expected):
    assert pf.replace_unicode(text) == expected == text.encode("ascii", "ignore").decode("utf-8")


CELLS = [np.nan, "nan", "NaN", None, 1, 2.5, True, 10 ** 20, 1e16, b"raw bytes", np.float32(0.1), np.int64(7),
         "caf\u00e9 cr\u00e8me", "tail\x00", "\u00e9\x00\u00e9", "x\x00\u00e9", "  spaced   out  "]


@pytest.mark.parametrize("rows", [len(CELLS), 10002])
def test_fused_cleaning_equals_the_steps(rows, general_path):
    X = np.empty((rows, 2), dtype=object)
    for j in range(2):
        for i in range(rows):
            X[i, j] = CELLS[(i + j) % len(CELLS)]
    Y = X.copy()
    fused = pf.TextTransformer({}).replace_special_chars(X)
    general_path()
    stepped = pf.TextTransformer({}).replace_special_chars(Y)
    assert fused.dtype == object and fused.shape == X.shape
    assert fused.tolist() == stepped.tolist()
    assert all(type(v) is str for v in fused.ravel())
    # from 10000 rows the texts of the missing-value step land in the argument too
    assert X.tolist() == Y.tolist()
    assert (X[0, 0] == "") == (rows >= 10000)


def test_cleaning_keeps_long_texts_of_later_columns():
    X = np.array([["a", "a much longer text than the first column's"]], dtype=object)
    assert pf.TextTransformer({}).replace_special_chars(X)[0, 1] == X[0, 1]


def test_cleaning_of_a_text_array():
    X = np.array([["nan", "d\u00e9j\u00e0 vu"], ["x", "nan"]])
    assert pf.TextTransformer({}).replace_special_chars(X).tolist() == [["", "dj vu"], ["x", ""]]


class Unprintable:
    def __str__(self):
        raise ValueError("no text")


class Renamed(str):
    """numpy sizes the text array by the str's own length but stores its __str__."""

    def __str__(self):
        return "a text longer than the cell"


def matrix_of(rows, fill, odd=None):
    X = np.empty((rows, 2), dtype=object)
    X[:] = fill
    if odd:
        X[odd[0]] = odd[1]
    return X


@pytest.mark.parametrize("make", [
    # a cell whose text fails part-way through a batch: earlier batches only are written back
    lambda: matrix_of(10005, "nan", ((10003, 1), Unprintable())),
    lambda: matrix_of(20005, "nan", ((10007, 1), 10 ** 5000)),
    # a text that depends on the other cells converted with it
    lambda: matrix_of(3, "a long text of its own", ((1, 1), Renamed("e"))),
    lambda: matrix_of(10003, "a long text of its own", ((10001, 0), Renamed("e"))),
    # a read-only matrix refuses the write-back of the missing-value step
    lambda: np.require(matrix_of(10001, "nan"), requirements="C").view(np.ndarray),
    # subclasses index and convert in their own way
    lambda: np.ma.masked_array(matrix_of(3, "nan"), mask=[[1, 0], [0, 0], [0, 0]]),
    lambda: np.asmatrix(matrix_of(3, "nan")),
], ids=["failing-cell", "huge-int", "renamed", "renamed-batch", "read-only", "masked", "matrix"])
@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")  # the matrix subclass
def test_fused_cleaning_falls_back_where_the_proof_ends(make, general_path):
    outcomes = []
    for general in (False, True):
        X = make()
        if X.shape[0] == 10001:
            X.flags.writeable = False
        if general:
            general_path()
        try:
            out = pf.TextTransformer({}).replace_special_chars(X)
            outcome = (type(out), [[v if isinstance(v, str) else type(v) for v in r] for r in out.tolist()])
        except Exception as e:  # the same error, raised at the same point
            outcome = (type(e), str(e))
        left = np.asarray(X, dtype=object)
        outcomes.append((outcome, [[v if isinstance(v, str) else type(v) for v in row] for row in left.tolist()]))
    assert outcomes[0] == outcomes[1]


@pytest.mark.parametrize("dtype", [object, str])
def test_cleaning_refuses_a_matrix_without_columns(dtype):
    with pytest.raises(ValueError, match="Cannot apply_along_axis when any iteration dimensions are 0"):
        pf.TextTransformer({}).replace_special_chars(np.empty((3, 0), dtype=dtype))
