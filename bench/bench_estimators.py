"""RapidLevelMapper against scikit-learn's OrdinalEncoder on 1,000,000 x 10
object columns of 10 to 10,000 labels each, with 1% unseen labels in the
data to transform."""
import numpy as np

from harness import Case

ROWS, COLS = 1_000_000, 10


def label_columns(rng):
    sizes = np.geomspace(10, 10_000, COLS).astype(int)
    columns = []
    for k in sizes:
        labels = np.array(["label%d" % i for i in range(k)], dtype=object)
        columns.append(labels[rng.integers(0, k, ROWS)])
    return np.stack(columns, axis=1)


def cases():
    from sklearn.preprocessing import OrdinalEncoder

    from quarvel_libs.sklearn.rapid_level_mapper import RapidLevelMapper

    rng = np.random.default_rng(33)
    X = label_columns(rng)
    X_new = X.copy()
    X_new[rng.random(X.shape) < 0.01] = "unseen"

    def theirs():
        return OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=-1)

    def ours():
        return RapidLevelMapper(handle_unknown="use_first_category")

    yield Case("RapidLevelMapper.fit, labels 1,000,000 x 10", ours=lambda: ours().fit(X),
               others={"(a) OrdinalEncoder(use_encoded_value).fit": lambda: theirs().fit(X)}, repeat=3)
    fitted_ours, fitted_theirs = ours().fit(X), theirs().fit(X)
    yield Case("RapidLevelMapper.transform, labels 1,000,000 x 10, 1% unseen",
               ours=lambda: fitted_ours.transform(X_new),
               others={"(a) OrdinalEncoder(use_encoded_value).transform": lambda: fitted_theirs.transform(X_new)},
               repeat=3)
