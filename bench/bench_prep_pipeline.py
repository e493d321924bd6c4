"""The steps of a preparation pipeline (marker replacement, number texts,
imputation, float32) on the kinds of array they receive there, against what
a user would call instead."""
import warnings

import numpy as np

from harness import Case


def float_objects(rng, rows, cols, gap_share=0.02):
    """Object array of Python floats with NaN gaps, as date fields or converted number texts arrive."""
    X = rng.normal(1000, 300, size=(rows, cols))
    X[rng.random((rows, cols)) < gap_share] = np.nan
    return X.astype(object)


def date_field_objects(rng, rows, cols, gap_share=0.02):
    """C-ordered object array as the date fields arrive: each column repeats a
    few float objects (years, months, weekdays ...), its gaps NaN floats of
    their own."""
    X = np.empty((rows, cols), dtype=object)
    for j in range(cols):
        pool = np.arange(float((7, 12, 31, 53, 366, 3000)[j % 6])).astype(object)
        X[:, j] = pool[rng.integers(0, len(pool), rows)]
    gaps = rng.random((rows, cols)) < gap_share
    X[gaps] = np.full(gaps.sum(), np.nan).astype(object)
    return X


def cases():
    import quarvel_libs.transformers.exportable as ex
    from sklearn.impute import SimpleImputer

    rng = np.random.default_rng(41)

    def mean_imputer_cases(what, X, X_new, fit="fit_transform", repeat=3):
        yield Case(f"NumImputer('mean', nan).{fit}, {what} {X.shape[0]:,} x {X.shape[1]}",
                   ours=lambda: getattr(ex.NumImputer("mean", np.nan), fit)(X),
                   others={f"(a) SimpleImputer('mean').{fit}": lambda: getattr(SimpleImputer(), fit)(X)},
                   repeat=3)
        ours, theirs = ex.NumImputer("mean", np.nan).fit(X), SimpleImputer().fit(X)
        yield Case(f"NumImputer('mean', nan).transform, {what} {X_new.shape[0]:,} x {X_new.shape[1]}",
                   ours=lambda: ours.transform(X_new),
                   others={"(a) SimpleImputer('mean').transform": lambda: theirs.transform(X_new)},
                   repeat=repeat)

    yield from mean_imputer_cases("float objects", float_objects(rng, 300_000, 30), float_objects(rng, 300_000, 30))
    yield from mean_imputer_cases("date fields", date_field_objects(rng, 1_000_000, 30),
                                  date_field_objects(rng, 250_000, 30), fit="fit", repeat=5)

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

    from sklearn.preprocessing import OrdinalEncoder
    C_new = np.empty((250_000, 4), dtype=object)
    for j, pool in enumerate(labels):
        C_new[:, j] = pool[rng.integers(0, len(pool), 250_000)]
        C_new[rng.random(250_000) < 0.01, j] = "unseen_%d" % j
    C_fit = np.where(C == C, C, "c0_0")  # as CatImputer leaves it
    encoder = ex.CatEncoder("ordinal", "auto", np.float64, "error").fit(C_fit)
    theirs = OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=-1).fit(C_fit)

    def quiet(fn):
        def run():
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                return fn()
        return run
    yield Case("CatEncoder('ordinal').transform, labels with unseen ones 250,000 x 4",
               ours=quiet(lambda: encoder.transform(C_new)),
               others={"(a) OrdinalEncoder(use_encoded_value, -1).transform": lambda: theirs.transform(C_new)},
               repeat=5)

    # As a column selection hands them on: Fortran-ordered.
    C_gaps = np.asfortranarray(C_new)
    C_gaps[rng.random(C_gaps.shape) < 0.02] = np.nan
    imputer = ex.CatImputer("most_frequent", np.nan).fit(C)
    theirs = SimpleImputer(strategy="most_frequent").fit(C)
    yield Case("CatImputer('most_frequent', nan).transform, labels 250,000 x 4 (F order)",
               ours=lambda: imputer.transform(C_gaps),
               others={"(a) SimpleImputer('most_frequent').transform": lambda: theirs.transform(C_gaps)},
               repeat=5)

    C_filled = np.asfortranarray(C_fit)
    yield Case("CatEncoder('ordinal').fit, labels 1,000,000 x 4 (F order)",
               ours=lambda: ex.CatEncoder("ordinal", "auto", np.float64, "error").fit(C_filled),
               others={"(a) OrdinalEncoder().fit": lambda: OrdinalEncoder().fit(C_filled)},
               repeat=3)
