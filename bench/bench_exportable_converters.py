"""The numerical imputer, the float-string converter and the string
compressor of exportable against what a user would call instead, and against
the same algorithm in plain Python."""
import hashlib
import math

import numpy as np
import pandas as pd

from harness import Case
from mixed_table import NUMBER_TEXTS, NUMBERS, mixed_table

MARKERS = ("?", "", "-", float("nan"))


def plain_is_all_missing(x, bad_vals):
    """The all-missing test element by element in plain Python."""
    try:
        std_bad = [v for v in bad_vals if not np.isnan(v)]
    except Exception:
        bad_vals = [bad_vals]
        std_bad = [v for v in bad_vals if not np.isnan(v)]
    if len(std_bad) == len(bad_vals):
        return all(v in std_bad for v in x)
    return all(math.isnan(float(v)) or v in std_bad for v in x)


def plain_floatstr2float(column, markers):
    out = []
    for v in column:
        if v in markers:
            out.append(math.nan)
            continue
        try:
            out.append(float(v))
        except (ValueError, TypeError):
            out.append(math.nan)
    return out


def plain_compress(column, markers):
    """Whitespace removal of one column by the compressor's rule, in plain Python."""
    out = column.copy()
    for i, v in enumerate(column):
        text = str(v)
        if v is None or (isinstance(v, float) and math.isnan(v)) or text in markers or text.isalnum():
            continue
        out[i] = "".join(text.split())
    return out


def number_texts(rng, rows, cols, junk_share=0.05):
    X = np.empty((rows, cols), dtype=object)
    for j in range(cols):
        X[:, j] = np.char.mod("%.4f", rng.normal(0, 100, rows)).astype(object)
        junk = rng.random(rows) < junk_share
        X[junk, j] = rng.choice(["?", "", "-", "n/a", "abc"], junk.sum())
    return X


def free_texts(rng, rows, cols):
    words = np.array(["alpha", "beta", "gamma", "delta", "new york", "los angeles", "a\tb", "x y z", "?", "q1"],
                     dtype=object)
    X = np.empty((rows, cols), dtype=object)
    for j in range(cols):
        X[:, j] = words[rng.integers(0, len(words), rows)] + words[rng.integers(0, len(words), rows)]
    return X


def cases():
    import quarvel_libs.transformers.exportable as ex
    from sklearn.impute import SimpleImputer

    rng = np.random.default_rng(33)
    F = rng.normal(size=(200_000, 50))
    F[rng.random(F.shape) < 0.05] = np.nan
    F[:, [3, 17, 41]] = np.nan

    def idiom_fit():
        np.isnan(F).all(0)
        SimpleImputer(strategy="mean", keep_empty_features=True).fit(F)

    yield Case("NumImputer('mean', nan).fit, float64 200,000 x 50, 3 all-NaN columns",
               ours=lambda: ex.NumImputer("mean", np.nan).fit(F),
               others={"(a) np.isnan(X).all(0) + SimpleImputer(keep_empty_features).fit": idiom_fit})
    yield Case("is_all_missing(column, nan) over the 50 columns",
               ours=lambda: [ex.is_all_missing(F[:, j], np.nan) for j in range(50)],
               others={"(a) np.isnan(X).all(0)": lambda: np.isnan(F).all(0),
                       "(b) the same test in plain Python": lambda: [plain_is_all_missing(F[:, j], np.nan)
                                                                     for j in range(50)]},
               repeat=3)

    T = number_texts(rng, 1_000_000, 10)
    frame = pd.DataFrame(T)
    converter = ex.FloatStr2Float(["float_str"] * 10)
    yield Case("FloatStr2Float.transform, number texts 1,000,000 x 10, 5% junk",
               ours=lambda: converter.transform(T),
               others={"(a) pd.to_numeric(errors='coerce') per column":
                       lambda: frame.apply(pd.to_numeric, errors="coerce"),
                       "(b) the same conversion in plain Python":
                       lambda: [plain_floatstr2float(T[:, j], MARKERS) for j in range(10)]},
               repeat=3)

    # The number columns of a mixed table after its markers became NaN, as a
    # column selection hands them on: 4 float and 3 number-text columns.
    import quarvel_libs.utils.array_kit as ak

    width = NUMBERS + NUMBER_TEXTS
    N = ex.NumpyReplaceMissingValues(["?", "", "-"]).transform(mixed_table(rng, 1_000_000))[:, list(range(width))]
    texts_column = N[:, NUMBERS]
    yield Case("numpy_floatstr2float, a number-text column of 1,000,000 x 7, 6% NaN",
               ours=lambda: ak.numpy_floatstr2float(texts_column, MARKERS),
               others={"(a) pd.to_numeric(errors='coerce')":
                       lambda: pd.to_numeric(pd.Series(texts_column), errors="coerce"),
                       "(b) the same conversion in plain Python":
                       lambda: plain_floatstr2float(texts_column, MARKERS)})
    numbers = ex.FloatStr2Float(["float_num"] * NUMBERS + ["float_str"] * NUMBER_TEXTS)
    number_frame = pd.DataFrame(N)
    yield Case("FloatStr2Float.transform, 4 float + 3 number-text columns 1,000,000 x 7",
               ours=lambda: numbers.transform(N),
               others={"(a) pd.to_numeric(errors='coerce') per column":
                       lambda: number_frame.apply(pd.to_numeric, errors="coerce")})

    S = free_texts(rng, 1_000_000, 5)
    texts = pd.DataFrame(S)
    spaces = ex.CompressStrings("string", ["char_str"] * 5, [["?"]] * 5)
    digests = ex.CompressStrings("md5", ["char_str"] * 5, [["?"]] * 5)

    def md5_code(t):
        return int(hashlib.md5(t.encode("utf-8")).hexdigest(), 16)

    yield Case("CompressStrings('string').transform, texts 1,000,000 x 5",
               ours=lambda: spaces.transform(S),
               others={"(a) Series.str.replace(r'\\s+', '') per column":
                       lambda: texts.apply(lambda s: s.str.replace(r"\s+", "", regex=True)),
                       "(b) the same rule in plain Python":
                       lambda: [plain_compress(S[:, j], ["?"]) for j in range(5)]},
               repeat=3)
    yield Case("CompressStrings('md5').transform, texts 1,000,000 x 5",
               ours=lambda: digests.transform(S),
               others={"(a) Series.map(md5 integer) per column": lambda: texts.apply(lambda s: s.map(md5_code))},
               repeat=3)
