"""A data-preparation pipeline of exportable steps in front of a classifier.

The data set is made here: numbers, number texts, categories and the missing
markers "?", "", "-" side by side in one object array, and new rows that hold
a city never seen in training. Run: python examples/demo.py
"""
import time

import numpy as np
from sklearn.compose import ColumnTransformer
from sklearn.linear_model import LogisticRegression
from sklearn.pipeline import Pipeline

from quarvel_libs.transformers.exportable import (CatEncoder, CatImputer, FloatStr2Float, NumImputer,
                                                  NumpyReplaceMissingValues, OptStandardScaler, float32_transform)

MARKERS = ["?", "", "-"]
COLUMNS = ["age", "income", "score (text)", "city", "plan"]
# One value-type word per column, as the package's type inference names them.
TYPES = ["float_num", "float_num", "float_str", "char_str", "char_str"]
CITIES = ["paris", "lyon", "nice", "lille"]
PLANS = ["basic", "plus", "pro"]


def make_data(rows, seed, unseen_city=None):
    """(X, y): an object array of the five columns, and a 0/1 target."""
    rng = np.random.default_rng(seed)
    age = rng.normal(40, 12, rows).round(1)
    income = rng.lognormal(10, 0.5, rows).round(2)
    score = rng.normal(0, 1, rows)
    city = rng.choice(CITIES, rows)
    plan = rng.choice(PLANS, rows)
    logit = (0.05 * (age - 40) + 1.2 * score + 0.6 * (city == "paris") - 0.5 * (plan == "basic")
             + 0.3 * np.log(income / 20000) + rng.normal(0, 0.5, rows))
    X = np.empty((rows, len(COLUMNS)), dtype=object)
    X[:, 0], X[:, 1], X[:, 3], X[:, 4] = age, income, city, plan
    X[:, 2] = ["%.3f" % s for s in score]
    if unseen_city is not None:
        X[rng.random(rows) < 0.05, 3] = unseen_city
    # About 4% of the cells of every column hold a missing marker.
    for j in range(len(COLUMNS)):
        hit = rng.random(rows) < 0.04
        X[hit, j] = rng.choice(MARKERS, hit.sum())
    return X, (logit > 0).astype(int)


def make_pipeline():
    categories = Pipeline([
        ("impute", CatImputer("most_frequent", np.nan)),
        ("encode", CatEncoder("onehot-dense", "auto", np.float64, "ignore")),
    ])
    return Pipeline([
        ("markers", NumpyReplaceMissingValues(list(MARKERS))),
        ("float_strings", FloatStr2Float(TYPES)),
        ("columns", ColumnTransformer([("categories", categories, [3, 4]),
                                       ("numbers", NumImputer("mean", np.nan), [0, 1, 2])])),
        ("scale", OptStandardScaler()),
        ("float32", float32_transform()),
        ("model", LogisticRegression(max_iter=1000)),
    ])


def main():
    X, y = make_data(20_000, seed=1)
    X_new, y_new = make_data(5_000, seed=2, unseen_city="brest")
    print("training rows:", X.shape, "new rows:", X_new.shape, "with an unseen city 'brest'")
    print("first rows:\n", X[:3])

    pipe = make_pipeline()
    start = time.perf_counter()
    pipe.fit(X, y)
    fit_seconds = time.perf_counter() - start

    print("shapes after each step, on the new rows:")
    Xt = X_new
    for name, step in pipe.steps[:-1]:
        Xt = step.transform(Xt)
        print(f"  {name:<14} {str(Xt.shape):<12} {Xt.dtype}")

    start = time.perf_counter()
    score = pipe.score(X_new, y_new)
    score_seconds = time.perf_counter() - start
    print(f"holdout accuracy: {score:.3f}")
    print(f"fit on {len(X):,} rows: {fit_seconds:.2f} s; preparing and scoring {len(X_new):,} new rows: "
          f"{score_seconds:.2f} s")


if __name__ == "__main__":
    main()
