"""The steps of a preparation pipeline (marker replacement, number texts,
imputation, float32) on the kinds of array they receive there, against what
a user would call instead."""
import numpy as np

from harness import Case


def float_objects(rng, rows, cols, gap_share=0.02):
    """Object array of Python floats with NaN gaps, as date fields or converted number texts arrive."""
    X = rng.normal(1000, 300, size=(rows, cols))
    X[rng.random((rows, cols)) < gap_share] = np.nan
    return X.astype(object)


def cases():
    import quarvel_libs.transformers.exportable as ex
    from sklearn.impute import SimpleImputer

    rng = np.random.default_rng(41)
    O = float_objects(rng, 300_000, 30)
    O_new = float_objects(rng, 300_000, 30)
    yield Case("NumImputer('mean', nan).fit_transform, float objects 300,000 x 30",
               ours=lambda: ex.NumImputer("mean", np.nan).fit_transform(O),
               others={"(a) SimpleImputer('mean').fit_transform": lambda: SimpleImputer().fit_transform(O)},
               repeat=3)
    ours, theirs = ex.NumImputer("mean", np.nan).fit(O), SimpleImputer().fit(O)
    yield Case("NumImputer('mean', nan).transform, float objects 300,000 x 30",
               ours=lambda: ours.transform(O_new),
               others={"(a) SimpleImputer('mean').transform": lambda: theirs.transform(O_new)},
               repeat=3)

    labels = [np.array(["c%d_%d" % (k, i) for i in range(k)], dtype=object) for k in (8, 40, 300, 5000)]
    C = np.empty((1_000_000, 4), dtype=object)
    for j, pool in enumerate(labels):
        C[:, j] = pool[rng.integers(0, len(pool), 1_000_000)]
    C[rng.random(C.shape) < 0.02] = np.nan
    yield Case("CatImputer('most_frequent', nan).fit, labels 1,000,000 x 4",
               ours=lambda: ex.CatImputer("most_frequent", np.nan).fit(C),
               others={"(a) SimpleImputer('most_frequent').fit":
                       lambda: SimpleImputer(strategy="most_frequent").fit(C)},
               repeat=3)
