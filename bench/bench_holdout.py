"""Holdout split and outlier handling against what a user would call instead:
make_holdout_split on 1,000,000 rows (5 and 20 columns) vs train_test_split(stratify=y), and
remove_outliers on a 1,000,000 x 20 frame vs the pandas quantile-and-mask idiom."""
import numpy as np
import pandas as pd

from harness import Case

ROWS, COLS = 1_000_000, 20


def quantile_and_mask(frame, replace_with_nan):
    q1, q3 = frame.quantile(0.25), frame.quantile(0.75)
    iqr = q3 - q1
    outside = (frame < q1 - 1.5 * iqr) | (frame > q3 + 1.5 * iqr)
    if replace_with_nan:
        return frame.mask(outside)
    return frame[~outside.any(axis=1)]


def cases():
    from sklearn.model_selection import train_test_split

    from quarvel_libs.utils.reserve_split import make_holdout_split
    from quarvel_libs.utils.tail_clip import remove_outliers

    rng = np.random.default_rng(33)
    x = rng.random((ROWS, 5))
    y = rng.integers(0, 3, size=ROWS)
    yield Case("make_holdout_split(classification), 1,000,000 rows",
               ours=lambda: make_holdout_split(x=x, y=y, learning_type="classification", test_size=0.2),
               others={"(a) train_test_split(stratify=y)":
                       lambda: train_test_split(x, y, test_size=0.2, random_state=33, stratify=y),
                       "(b) the same, with row positions":
                       lambda: train_test_split(x, y, np.arange(ROWS), test_size=0.2, random_state=33, stratify=y)},
               repeat=7)
    wide = rng.random((ROWS, COLS))
    yield Case("make_holdout_split(classification), 1,000,000 x 20 float64",
               ours=lambda: make_holdout_split(x=wide, y=y, learning_type="classification", test_size=0.2),
               others={"(a) train_test_split(stratify=y), with row positions":
                       lambda: train_test_split(wide, y, np.arange(ROWS), test_size=0.2, random_state=33, stratify=y)},
               repeat=7)
    yield Case("make_holdout_split(regression), 1,000,000 rows",
               ours=lambda: make_holdout_split(x=x, y=y, learning_type="regression", test_size=0.2),
               others={"(a) train_test_split()": lambda: train_test_split(x, y, test_size=0.2, random_state=33),
                       "(b) the same, with row positions":
                       lambda: train_test_split(x, y, np.arange(ROWS), test_size=0.2, random_state=33)},
               repeat=7)

    base = pd.DataFrame(rng.standard_normal((ROWS, COLS)), columns=[f"c{j}" for j in range(COLS)])
    columns = list(base.columns)
    yield Case("remove_outliers(Tukey, NaN), 1,000,000 x 20",
               ours=lambda: remove_outliers(base.copy(), columns, IQR_adjusted=False),
               others={"(a) quantile-and-mask, frame.mask": lambda: quantile_and_mask(base.copy(), True)}, repeat=3)
    yield Case("remove_outliers(adjusted, NaN), 1,000,000 x 20",
               ours=lambda: remove_outliers(base.copy(), columns),
               others={"(a) quantile-and-mask, frame.mask": lambda: quantile_and_mask(base.copy(), True)}, repeat=3)
    yield Case("remove_outliers(Tukey, drop rows), 1,000,000 x 20",
               ours=lambda: remove_outliers(base.copy(), columns, replace_with_nan=False, IQR_adjusted=False),
               others={"(a) quantile-and-mask, row filter": lambda: quantile_and_mask(base.copy(), False)}, repeat=3)
