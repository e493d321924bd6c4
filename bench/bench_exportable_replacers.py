"""Replacers and the ordinal encoder of exportable against what a user would
call instead, on 1,000,000 x 20 object arrays with 5% "?" markers and on a
mixed table of 1,000,000 x 14 with three markers."""
import numpy as np
import pandas as pd

from harness import Case
from mixed_table import MARKERS, mixed_frame

ROWS, COLS = 1_000_000, 20


def mixed_array(rng, labels, marker_share=0.05):
    pool = np.array(labels + list(range(50)) + [i + 0.5 for i in range(50)], dtype=object)
    X = pool[rng.integers(0, len(pool), size=(ROWS, COLS))]
    X[rng.random((ROWS, COLS)) < marker_share] = "?"
    return X


def label_array(rng, labels, marker_share=0.05):
    X = np.array(labels, dtype=object)[rng.integers(0, len(labels), size=(ROWS, COLS))]
    X[rng.random((ROWS, COLS)) < marker_share] = "?"
    return X


def cases():
    import quarvel_libs.transformers.exportable as ex
    from sklearn.impute import SimpleImputer
    from sklearn.preprocessing import OrdinalEncoder

    rng = np.random.default_rng(33)
    labels = ["label%d" % i for i in range(100)]
    L = label_array(rng, labels)
    yield Case("CatEncoder('ordinal').fit, labels 1,000,000 x 20",
               ours=lambda: ex.CatEncoder("ordinal", "auto", np.float64, "error").fit(L),
               others={"(a) OrdinalEncoder.fit alone": lambda: OrdinalEncoder(dtype=np.float64).fit(L)}, repeat=3)
    ours = ex.CatEncoder("ordinal", "auto", np.float64, "error").fit(L)
    theirs = OrdinalEncoder(categories="auto", dtype=np.float64).fit(L)
    yield Case("CatEncoder('ordinal').transform, labels 1,000,000 x 20",
               ours=lambda: ours.transform(L),
               others={"(a) OrdinalEncoder.transform alone": lambda: theirs.transform(L)}, repeat=3)

    X = mixed_array(rng, labels)
    frame = pd.DataFrame(X)

    replacer = ex.NumpyReplaceMissingValues(["?"])
    imputer = SimpleImputer(missing_values="?", strategy="constant").fit(X)
    yield Case("NumpyReplaceMissingValues.transform, mixed 1,000,000 x 20",
               ours=lambda: replacer.transform(X),
               others={"(a) SimpleImputer('?', constant).transform": lambda: imputer.transform(X),
                       "(b) DataFrame.replace('?', nan)": lambda: frame.replace("?", np.nan)})

    table = mixed_frame(rng, ROWS)
    T = table.to_numpy(dtype=object)
    markers = ex.NumpyReplaceMissingValues(list(MARKERS))
    yield Case("NumpyReplaceMissingValues(['?', '', '-']).transform, mixed table 1,000,000 x 14 (column-major)",
               ours=lambda: markers.transform(T),
               others={"(a) DataFrame.replace(markers, nan)": lambda: table.replace(MARKERS, np.nan),
                       "(b) DataFrame.mask(DataFrame.isin(markers))": lambda: table.mask(table.isin(MARKERS))})

    # 1% of the cells of the new data are labels never seen in fit.
    X_new = X.copy()
    X_new[rng.random((ROWS, COLS)) < 0.01] = "unseen"
    known = ex.NumpyReplaceUnknownValues().fit(X).known_values_list
    fitted = ex.NumpyReplaceUnknownValues(known)
    frame_new = pd.DataFrame(X_new)

    def pandas_learn():
        return [pd.Series(X[:, j]).pipe(lambda s: s[~s.isin(["?"])].unique()) for j in range(COLS)]

    def pandas_where():
        return frame_new.apply(lambda s: s.where(s.isin(known[s.name]), np.nan))

    yield Case("NumpyReplaceUnknownValues.fit, mixed 1,000,000 x 20",
               ours=lambda: ex.NumpyReplaceUnknownValues().fit(X),
               others={"(a) per column Series.isin + unique": pandas_learn}, repeat=3)
    yield Case("NumpyReplaceUnknownValues.transform, 1% unseen, 1,000,000 x 20",
               ours=lambda: fitted.transform(X_new),
               others={"(a) per column Series.isin + where": pandas_where}, repeat=3)

