"""A data-preparation pipeline in front of a classifier, then engine features.

The data set is made here: numbers, number texts, categories, an order date,
a short customer review and the missing markers "?", "", "-" side by side in
one object array, and new rows that hold a city never seen in training. The
pipeline replaces the markers, converts number texts, adds Word2Vec features
of the review and date parts of the order date, imputes and encodes, and fits
a classifier. The engine then generates candidate features from the prepared
columns and keeps the best ones. Last, the date transformer runs as one
branch of a ColumnTransformer over the order date and a last-visit time
written with its local UTC offset, as logs and APIs write it.
Run: python examples/demo.py
"""
import time

import numpy as np
from sklearn.compose import ColumnTransformer
from sklearn.linear_model import LogisticRegression
from sklearn.pipeline import Pipeline

from quarvel_libs.dravina.transforms.forge_core import FS1, TransformBase
from quarvel_libs.transformers.date_time.calendar_features import DateTransformer
from quarvel_libs.transformers.exportable import (CatEncoder, CatImputer, FloatStr2Float, NumImputer,
                                                  NumpyReplaceMissingValues, OptStandardScaler, float32_transform)
from quarvel_libs.transformers.prose_features import TextTransformer

MARKERS = ["?", "", "-"]
COLUMNS = ["age", "income", "score (text)", "city", "plan", "review", "ordered"]
# One value-type word per column, as the package's type inference names them.
TYPES = ["float_num", "float_num", "float_str", "char_str", "char_str", "char_str", "date_str"]
CITIES = ["paris", "lyon", "nice", "lille"]
PLANS = ["basic", "plus", "pro"]
# The headers after the text step: the review's place is taken by its features on the right.
PREPARED_HEADERS = COLUMNS[:5] + ["ordered"] + ["review_w2v_%d" % k for k in range(3)]
GOOD = ["fast", "delivery", "great", "price", "would", "buy", "again", "friendly"]
BAD = ["slow", "broken", "poor", "packaging", "late", "refund", "never", "again"]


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
    # The review leans on the same hidden score; the order date adds a weekend effect.
    happy = score + rng.normal(0, 1, rows) > 0
    review = [" ".join(rng.choice(GOOD if h else BAD, 6)) for h in happy]
    days = rng.integers(0, 730, rows)
    ordered = np.datetime64("2023-01-01") + days.astype("timedelta64[D]")
    weekend = (days + 6) % 7 >= 5  # 2023-01-01 was a Sunday
    logit = logit + 0.8 * weekend
    X = np.empty((rows, len(COLUMNS)), dtype=object)
    X[:, 0], X[:, 1], X[:, 3], X[:, 4] = age, income, city, plan
    X[:, 2] = ["%.3f" % s for s in score]
    X[:, 5] = review
    X[:, 6] = ordered.astype(str)
    if unseen_city is not None:
        X[rng.random(rows) < 0.05, 3] = unseen_city
    # About 4% of the cells of every column but the text hold a missing marker.
    for j in (0, 1, 2, 3, 4, 6):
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
        ("float_strings", FloatStr2Float(TYPES[:5])),
        # Three Word2Vec features of the review, which is then dropped.
        ("text", TextTransformer({"word2vec": {"output_dim": 3}}, drop_columns=True, text_columns=[5])),
        # Date parts of the order date (now column 5), appended on the right; the date text is dropped.
        ("dates", DateTransformer(column_headers_list=PREPARED_HEADERS)),
        ("columns", ColumnTransformer([("categories", categories, [3, 4]),
                                       ("numbers", NumImputer("mean", np.nan), [0, 1, 2])],
                                      remainder=NumImputer("mean", np.nan))),
        ("scale", OptStandardScaler()),
        ("float32", float32_transform()),
        ("model", LogisticRegression(max_iter=1000)),
    ])


# Offsets the last visits are written with: several in one column.
OFFSETS = ["+02:00", "+01:00", "-04:00", "-07:00", "+05:30", "Z"]


def with_last_visit(X, seed):
    """X with one more column: the last visit, a local time with its UTC offset, or a marker."""
    rng = np.random.default_rng(seed)
    rows = len(X)
    seconds = rng.integers(0, 730 * 86400, rows).astype("timedelta64[s]")
    local = (np.datetime64("2023-01-01T00:00:00") + seconds).astype(str)
    visits = np.array([t + rng.choice(OFFSETS) for t in local], dtype=object)
    hit = rng.random(rows) < 0.04
    visits[hit] = rng.choice(MARKERS, hit.sum())
    return np.column_stack([X, visits])


def make_dates_in_columns_pipeline():
    """The date transformer as one branch of a ColumnTransformer, numbers as another."""
    dates = Pipeline([
        ("markers", NumpyReplaceMissingValues(list(MARKERS))),
        ("dates", DateTransformer(column_headers_list=["ordered", "last_visit"])),
        ("impute", NumImputer("mean", np.nan)),
    ])
    numbers = Pipeline([
        ("markers", NumpyReplaceMissingValues(list(MARKERS))),
        ("float_strings", FloatStr2Float(TYPES[:3])),
        ("impute", NumImputer("mean", np.nan)),
    ])
    return Pipeline([
        ("columns", ColumnTransformer([("dates", dates, [6, 7]), ("numbers", numbers, [0, 1, 2])])),
        ("scale", OptStandardScaler()),
        ("model", LogisticRegression(max_iter=1000)),
    ])


def engine_features(Z, y, Z_new, keep=4):
    """Candidate columns from the engine's transforms, then the best `keep` of them by score."""
    varying = Z.std(axis=0) > 0  # constant columns carry nothing to combine
    Z, Z_new = Z[:, varying], Z_new[:, varying]
    names = ["c%d" % j for j in range(Z.shape[1])]
    dtypes = [str(Z.dtype)] * Z.shape[1]
    blocks, blocks_new, all_names = [Z], [Z_new], list(names)
    for transform_name in ["square", "product", "groupbymean"]:
        t = TransformBase.GetTransformObj(transform_name)
        t.fit(Z, y, col_names=names, col_dtypes=dtypes)
        blocks.append(t.transform(Z, return_new_cols_only=True))
        blocks_new.append(t.transform(Z_new, return_new_cols_only=True))
        all_names += t.new_column_names_
    G, G_new = np.concatenate(blocks, axis=1), np.concatenate(blocks_new, axis=1)
    selector = FS1(list(range(Z.shape[1])), keep, "classification").fit(G, y)
    kept = list(selector.cols_to_keep_final_)
    return G[:, kept], G_new[:, kept], [all_names[i] for i in kept[Z.shape[1]:]], G.shape[1] - Z.shape[1]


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
    headers = pipe.named_steps["dates"].new_column_headers_list
    print("date features:", ", ".join(str(h) for h in headers[len(PREPARED_HEADERS) - 1:]))
    print(f"holdout accuracy: {score:.3f}")
    print(f"fit on {len(X):,} rows: {fit_seconds:.2f} s; preparing and scoring {len(X_new):,} new rows: "
          f"{score_seconds:.2f} s")

    start = time.perf_counter()
    prepare = pipe[:-1]
    G, G_new, kept, generated = engine_features(prepare.transform(X), y, Xt)
    model = LogisticRegression(max_iter=1000).fit(G, y)
    print(f"engine: {generated} generated columns, kept {kept}; holdout accuracy {model.score(G_new, y_new):.3f} "
          f"({time.perf_counter() - start:.2f} s)")

    V, V_new = with_last_visit(X, seed=3), with_last_visit(X_new, seed=4)
    print("last visits:", ", ".join(V[:3, 7]))
    pipe = make_dates_in_columns_pipeline().fit(V, y)
    dates = pipe.named_steps["columns"].named_transformers_["dates"].named_steps["dates"]
    print(f"dates in a ColumnTransformer: {len(dates.new_column_headers_list)} date features; "
          f"holdout accuracy {pipe.score(V_new, y_new):.3f}")


if __name__ == "__main__":
    main()
