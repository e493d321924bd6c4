"""array_kit cleaning: masks, replacement, compression, number texts and
constant columns, against (a) the same algorithm in plain Python and (b) the
numpy / pandas idiom a user would write instead."""
import numpy as np
import pandas as pd

import reference_models as ref
from harness import Case

RNG_SEED = 3


# ---- data ---------------------------------------------------------------------

def mixed_column(n, rng):
    labels = np.array(["label_%04d" % k for k in range(1000)], dtype=object)
    X = labels[rng.integers(0, 1000, n)].astype(object)
    kind = rng.random(n)
    numbers = rng.integers(-5, 100, n)
    for i in np.flatnonzero((kind >= 0.7) & (kind < 0.9)):
        X[i] = int(numbers[i]) if numbers[i] % 2 else float(numbers[i])
    markers = ["?", "", "-", None, np.nan]
    for i in np.flatnonzero(kind >= 0.9):
        X[i] = markers[i % len(markers)]
    return X


def number_texts(n, rng):
    values = rng.normal(0, 1000, n)
    texts = np.array(["%.3f" % v if k % 3 else "%d" % v for k, v in enumerate(values)], dtype=object)
    for i in np.flatnonzero(rng.random(n) < 0.05):
        texts[i] = "?" if i % 2 else "-"
    return texts


def labels_with_spaces(n, rng):
    words = np.array(["alpha beta", "gamma delta", "epsilon zeta", "eta theta", "iota  kappa", "lambda mu nu",
                      "xi omicron", "pi rho", "sigma tau", "upsilon phi"], dtype=object)
    X = np.empty(n, dtype=object)
    picks = rng.integers(0, len(words), n)
    suffix = rng.integers(0, 1000, n)
    for i in range(n):
        X[i] = "%s %03d item" % (words[picks[i]], suffix[i])
    X[rng.random(n) < 0.05] = "?"
    return X


def constant_block(rows, cols, rng):
    X = np.empty((rows, cols), dtype=object)
    for j in range(cols):
        if j % 5 == 0:
            column = np.full(rows, 1, dtype=object)
        else:
            column = rng.integers(0, 31, rows).astype(object)
        column[rng.random(rows) < 0.02] = "?"
        X[:, j] = column
    return X


# ---- cases --------------------------------------------------------------------

def cases():
    import quarvel_libs.utils.array_kit as ak

    rng = np.random.default_rng(RNG_SEED)
    column = mixed_column(1_000_000, rng)
    listed = ["?", "", "-", np.nan]
    default = ak.global_missing_values_reference_list
    for name, refs in (("list with NaN", listed), ("default tuple", default)):
        yield Case(f"numpy_isin, 1,000,000 mixed objects, references as {name}",
                   ours=lambda refs=refs: ak.numpy_isin(column, refs),
                   others={"(a) same algorithm in Python": lambda refs=refs: ref.isin(column, refs),
                           "(b) Series.isin(refs) | isna":
                               lambda refs=refs: pd.Series(column).isin(refs) | pd.isna(column)})

    distinct_labels = np.array(["class_%d" % v for v in rng.integers(0, 1000, 1_000_000)], dtype=object)
    distinct_labels[rng.random(1_000_000) < 0.01] = "?"
    floats = rng.normal(0, 1, 1_000_000)
    floats[rng.random(1_000_000) < 0.01] = np.nan
    indicator_columns = (("mixed objects", column), ("labels, one object each", distinct_labels),
                         ("int64", rng.integers(0, 1000, 1_000_000)), ("float64 with NaN", floats))
    for name, X in indicator_columns:
        yield Case(f"numpy_compute_missing_indicator, 1,000,000 {name}, default markers",
                   ours=lambda X=X: ak.numpy_compute_missing_indicator(X, default),
                   others={"(a) same algorithm in Python": lambda X=X: ref.missing_indicator(X, default),
                           "(b) Series.isin per marker": lambda X=X: [pd.Series(X).isin([m]) for m in default],
                           "(c) numpy_isin once per marker": lambda X=X: [ak.numpy_isin(X, [m]) for m in default]},
                   repeat=3)

    block = np.empty((200_000, 20), dtype=object)
    for j in range(20):
        block[:, j] = mixed_column(200_000, rng)
    frame = pd.DataFrame(block)
    yield Case("numpy_replace_values, 200,000 x 20 objects, one shared marker list",
               ours=lambda: ak.numpy_replace_values(block, np.nan, listed),
               others={"(a) same algorithm in Python": lambda: ref.replace_values(block, np.nan, listed),
                       "(b) DataFrame.mask(DataFrame.isin(refs))": lambda: frame.mask(frame.isin(listed))},
               repeat=3)

    known = [sorted(set(block[:, j][rng.integers(0, 200_000, int(rng.integers(50, 501)))].tolist()) - {None},
                    key=str) for j in range(20)]
    known = [[v for v in values if not (isinstance(v, float) and v != v)] for values in known]
    known_by_column = {j: values for j, values in enumerate(known)}
    yield Case("numpy_replace_values, 200,000 x 20 objects, per-column known values, invert_flag=True",
               ours=lambda: ak.numpy_replace_values(block, -1, known, invert_flag=True),
               others={"(a) same algorithm in Python": lambda: ref.replace_values(block, -1, known, True),
                       "(b) DataFrame.mask(~DataFrame.isin(dict))":
                           lambda: frame.mask(~frame.isin(known_by_column), -1)},
               repeat=3)

    labels = labels_with_spaces(1_000_000, rng)
    series = pd.Series(labels)
    yield Case("compress_str_column 'string', 1,000,000 labels (a copy per run)",
               ours=lambda: ak.compress_str_column(labels.copy(), ["?"]),
               others={"(a) same algorithm in Python": lambda: ref.compress_column(labels.copy(), ["?"], "string"),
                       "(b) Series.str.replace(r'\\s+', '')": lambda: series.str.replace(r"\s+", "", regex=True)},
               repeat=3)
    yield Case("compress_str_column 'hash', 1,000,000 labels",
               ours=lambda: ak.compress_str_column(labels, ["?"], "hash"),
               others={"(a) same algorithm in Python": lambda: ref.compress_column(labels, ["?"], "hash"),
                       "(b) Series.map(md5 of the label)": lambda: series.map(ref.md5_int)},
               repeat=3)

    texts = number_texts(1_000_000, rng)
    markers = ["?", "-"]
    yield Case("numpy_floatstr2float, 1,000,000 number texts, 5% markers",
               ours=lambda: ak.numpy_floatstr2float(texts, markers),
               others={"(a) same algorithm in Python": lambda: ref.floatstr2float(texts, markers),
                       "(b) pd.to_numeric(errors='coerce')": lambda: pd.to_numeric(texts, errors="coerce")},
               repeat=3)
    yield Case("numpy_isintstr, 1,000,000 number texts, 5% markers",
               ours=lambda: ak.numpy_isintstr(texts, markers),
               others={"(a) same algorithm in Python": lambda: ref.isintstr(texts, markers),
                       "(b) pd.to_numeric(errors='coerce')": lambda: pd.to_numeric(texts, errors="coerce")},
               repeat=3)

    wide = constant_block(100_000, 200, rng)
    wide_frame = pd.DataFrame(wide)
    yield Case("get_constant_column_indices_missingvalues, 100,000 x 200 objects, default markers",
               ours=lambda: ak.get_constant_column_indices_missingvalues(wide, default),
               others={"(a) same algorithm in Python": lambda: ref.constant_columns(wide, default),
                       "(b) DataFrame.nunique()": lambda: wide_frame.nunique()},
               repeat=3)
