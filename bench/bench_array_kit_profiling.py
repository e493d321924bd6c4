"""array_kit profiling: type inference, statistics check, class counts and
distinct counts, against the same algorithms in plain Python and against what
a user would call instead."""
import numpy as np
import pandas as pd

import reference_models as ref
from harness import Case


# ---- data -----------------------------------------------------------------

def mixed_columns(rows, cols, seed=0):
    rng = np.random.default_rng(seed)
    out = []
    for j in range(cols):
        kind = j % 5
        if kind == 0:
            values = [str(v) for v in rng.integers(0, 500, rows)]
        elif kind == 1:
            values = ["%.2f" % v for v in rng.normal(0, 100, rows)]
        elif kind == 2:
            values = ["label_%d" % v for v in rng.integers(0, 200, rows)]
        elif kind == 3:
            values = rng.normal(0, 1, rows).tolist()
        else:
            values = rng.integers(0, 50, rows).tolist()
        col = np.empty(rows, dtype=object)
        col[:] = values
        holes = rng.random(rows) < 0.02
        col[holes] = rng.choice(np.array(["?", "", "-", np.nan], dtype=object), holes.sum())
        out.append(col)
    return out


def labels(rows, classes, seed=1):
    rng = np.random.default_rng(seed)
    y = np.array(["class_%d" % v for v in rng.integers(0, classes, rows)], dtype=object)
    y[rng.random(rows) < 0.01] = "?"
    return y


def cases():
    from quarvel_libs.utils import array_kit as ak

    FC = ak.FCplus

    columns = mixed_columns(100_000, 50)

    def ours_whatis():
        for col in columns:
            ak.numpy_whatis(col, ak.global_missing_values_reference_list, return_stats_flag=True)

    def plain_whatis():
        for col in columns:
            ref.whatis(col, ak.global_missing_values_reference_list, return_stats_flag=True)

    def infer_and_isin():
        for col in columns:
            pd.api.types.infer_dtype(col, skipna=True)
            pd.Series(col).isin(ref.MARKERS)

    yield Case("numpy_whatis with statistics, 100,000 x 50 mixed object columns", ours=ours_whatis,
               others={"(a) same algorithm in Python": plain_whatis,
                       "(b) infer_dtype + isin per column": infer_and_isin}, repeat=3)

    rng = np.random.default_rng(2)
    frame = pd.DataFrame(np.clip(rng.normal(66.4, 3, 1_000_000), 60, 72))
    figures = (66.4, 3.9250000000000003, 21.49, 107.08, 3, [1, 2.54])

    def vectorised_statistics():
        X = frame.values
        for k in figures[5]:
            e = k * X
            bad = (np.abs(e - figures[0]) > figures[4] * figures[1]) | (e > figures[3]) | (e < figures[2])
            if not bad.any():
                return True
        return False

    yield Case("check_statistics, one-column frame of 1,000,000 floats",
               ours=lambda: FC.check_statistics(frame, *figures),
               others={"(a) same algorithm in Python": lambda: ref.check_statistics(frame, *figures),
                       "(b) vectorised numpy expression": vectorised_statistics})

    for classes in (10, 1000):
        y = labels(1_000_000, classes)
        yield Case("getClasses, 1,000,000 labels, %d classes, 1%% markers" % classes,
                   ours=lambda y=y: FC.getClasses(y),
                   others={"(a) same algorithm in Python": lambda y=y: ref.get_classes(y),
                           "(b) value_counts(sort=False)": lambda y=y: pd.Series(y).value_counts(sort=False)},
                   repeat=3)

    def py_distinct(values):
        seen = set()
        for v in values.tolist():
            seen.add(v)
        return len(seen)

    for dtype in ("float64", "int64"):
        for distinct in (10, 1000):
            values = (np.random.default_rng(3).integers(0, distinct, 10_000_000)).astype(dtype)
            # uni_max past the count: the rule needs the exact number of values
            yield Case("categorical distinct count, 10,000,000 %s, %d values" % (dtype, distinct),
                       ours=lambda v=values: FC.is_num_column_categorical(v, uni_max=10**9),
                       others={"(a) same count in Python": lambda v=values: py_distinct(v),
                               "(b) np.unique": lambda v=values: len(np.unique(v)),
                               "(b) nunique(dropna=False)": lambda v=values: pd.Series(v).nunique(dropna=False)},
                       repeat=3)
        # default rule: settled once more than 100 values are seen
        yield Case("categorical test (default rule), 10,000,000 %s, 1000 values" % dtype,
                   ours=lambda v=values: FC.is_num_column_categorical(v),
                   others={"(b) np.unique": lambda v=values: len(np.unique(v))}, repeat=3)

    rng = np.random.default_rng(0)
    n = 1_000_000
    texts = np.array(["lab%d" % i for i in range(1000)], dtype=object)
    mixed = texts[rng.integers(0, 1000, n)].copy()
    draw = rng.random(n)
    mixed[draw < 0.2] = rng.integers(0, 100, int((draw < 0.2).sum()))
    mixed[draw < 0.05] = "?"
    mixed_2d = mixed.reshape(-1, 1)

    def quiet_categories():
        # the text retry warns once per call; the warning is not what is timed
        import logging
        logging.disable(logging.WARNING)
        try:
            ak.numpy_get_categories(mixed_2d, [0], list(ak.global_missing_values_reference_list))
        finally:
            logging.disable(logging.NOTSET)

    yield Case("numpy_get_categories, (1,000,000, 1) column of labels, ints and markers", ours=quiet_categories,
               others={"(a) np.unique of the texts with counts": lambda: np.unique(mixed.astype(str),
                                                                                   return_counts=True),
                       "(b) pd.unique": lambda: pd.unique(mixed)}, repeat=3)
