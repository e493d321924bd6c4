"""array_kit profiling: type inference, statistics check, class counts and
distinct counts, against the same algorithms in plain Python and against what
a user would call instead."""
import collections
import numbers
import datetime

import numpy as np
import pandas as pd

from harness import Case

MARKERS = ("?", "", "-", np.nan)


# ---- the same algorithms in plain Python ---------------------------------

def py_isin(X, refs):
    X = py_flatten(X)
    null = pd.isnull(refs)
    if np.any(null):
        rest = list(np.asarray(refs)[~null])
        if not rest:
            return pd.isnull(X)
        s = set(rest)
        return pd.isnull(X) | np.vectorize(lambda v: v in s, otypes=[bool])(X)
    s = set(refs)
    return np.vectorize(lambda v: v in s, otypes=[bool])(X)


def py_flatten(X):
    if isinstance(X[0], np.ndarray) and X[0].shape[0] == 1:
        return np.concatenate(X).ravel()
    return X


def py_missing_indicator(X, markers):
    masks, found = [], []
    for m in markers:
        mask = py_isin(X, [m])
        if np.any(mask):
            found.append(m)
            masks.append(mask)
    if masks:
        cum = masks[0]
        for m in masks[1:]:
            cum = cum | m
    else:
        cum = np.zeros((X.shape[0],), dtype=bool)
    return cum, masks, found


def py_unique(y, exclusion=None, return_counts=False):
    if exclusion:
        y = y[~py_isin(y, exclusion)]
    try:
        return np.unique(y, False, False, return_counts)
    except TypeError as e:
        if "not supported between instances of" in str(e) and "'str'" in str(e):
            return np.unique(y.astype(str), False, False, return_counts)
        raise


def py_isint(v):
    try:
        int(v)
        return True
    except ValueError:
        return False


def py_isfloat(v):
    try:
        float(v)
        return True
    except (ValueError, TypeError):
        return False


WORDS = ["missing", "char_str", "date_str", "date_datetime", "int_str", "float_str", "float_num",
         "float_int_num", "int_num", "boolean", "Unknown"]


def py_whatis(X, markers=None, return_stats_flag=False):
    from quarvel_libs.utils import column_checks
    X = py_flatten(X)
    mvl = [] if markers is None else markers
    if X.dtype == "float32" or X.dtype == "float16":
        X = X.astype(float)
    if mvl:
        cum, _, exist = py_missing_indicator(X, mvl)
        Xn = X[~cum]
        XX, counts = py_unique(Xn, return_counts=True)
    else:
        cum, exist, Xn = np.zeros((X.shape[0],), dtype=bool), [], X
        XX, counts = py_unique(X, [np.nan], return_counts=True)
    dtype_str = "missing" if Xn.shape[0] == 0 else "Unknown"
    cnt = dict.fromkeys(WORDS, 0)
    cnt["missing"] = X.shape[0] - Xn.shape[0]
    wcnt = dict(cnt)
    found = "missing"
    start_missing, weird = [], []
    nonmissing = found_int = found_float = found_string = False
    for i in range(XX.shape[0]):
        elt = XX[i]
        if isinstance(elt, str):
            if nonmissing and (elt == "" or (len(elt) == 1 and not elt.isalnum())):
                if isinstance(mvl, list):
                    mvl.append(elt)
                weird.append(elt)
                break
            dtype_str = found = "char_str"
            if py_isint(elt) and "." not in elt:
                dtype_str = found = "int_str"
                if not found_int and not found_float and found_string:
                    start_missing = XX[0:i].tolist()
                found_int = nonmissing = True
            if py_isfloat(elt) and "." in elt:
                dtype_str = found = "float_str"
                if not found_int and not found_float and found_string:
                    start_missing = XX[0:i].tolist()
                found_float = nonmissing = True
            if dtype_str == "char_str":
                found_string = True
                if (found_int or found_float) and elt not in start_missing:
                    start_missing.append(elt)
        else:
            if isinstance(elt, float):
                if elt.is_integer():
                    found = "float_int_num"
                    if dtype_str != "float_num":
                        dtype_str = "float_int_num"
                else:
                    found = dtype_str = "float_num"
                nonmissing = True
            if type(elt) is int or isinstance(elt, np.integer) or isinstance(elt, numbers.Integral):
                found = dtype_str = "int_num"
                nonmissing = True
            if "bool" in str(type(elt)) or isinstance(elt, np.bool_):
                found = dtype_str = "boolean"
                nonmissing = True
            t = str(type(elt)).lower()
            if "date" in t or "time" in t or isinstance(elt, datetime.date) or isinstance(elt, pd.Timestamp):
                found = dtype_str = "date_datetime"
                nonmissing = True
        cnt[found] += 1
        wcnt[found] += counts[i]
    if found_float and found_int:
        dtype_str = "float_str"
    keys = [k for k in WORDS if k != "missing" and cnt[k] > 0]
    flag = False
    if not keys:
        dtype1 = "missing" if cnt["missing"] > 0 else "Unknown"
    elif len(keys) == 1:
        dtype1 = keys[0]
    else:
        if "char_str" in keys:
            dtype1 = "char_str"
            if cnt["char_str"] == 1 or weird:
                if "float_str" in keys:
                    dtype1, flag = "float_str", True
                elif "int_str" in keys:
                    dtype1, flag = "int_str", True
        elif "float_str" in keys:
            dtype1 = "float_str"
        else:
            dtype1 = "Unknown"
        if "float_num" in keys:
            dtype1 = "float_num"
    new_missing = exist + start_missing + weird if flag else exist + weird
    limit = min(XX.shape[0], 50)
    date_flag = column_checks.is_string_in_datetime_format(XX[list(range(limit))])
    if date_flag:
        date_flag = dtype_str in ("char_str", "date_datetime")
    if not return_stats_flag:
        return new_missing, dtype1
    return new_missing, dtype1, {"dtype_str": dtype1, "missing_values": new_missing, "unique_values": XX,
                                 "unique_values_counts": counts, "missing_mask": cum, "dtypes_cnt": cnt,
                                 "dtypes_weighted_cnt_dict": wcnt, "weird_new_missing_values_list": weird,
                                 "datetime_column_flag": date_flag}


def py_check_statistics(dfc, mean, std, vmin, vmax, num_stds, factors):
    X = dfc.values
    flag = False
    for k in factors:
        flag = True
        for i in range(X.shape[0]):
            if not flag:
                break
            for j in range(X.shape[1]):
                elt = k * X[i, j]
                if abs(elt - mean) > num_stds * std or elt > vmax or elt < vmin:
                    flag = False
                    break
        if flag:
            break
    return flag


def py_get_classes(y, markers=MARKERS):
    misslist, _ = py_whatis(y, markers)
    seq = [v for v in y if v not in misslist] if misslist else list(y)
    return [(k, float(v)) for k, v in collections.Counter(seq).items()]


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
            py_whatis(col, ak.global_missing_values_reference_list, return_stats_flag=True)

    def infer_and_isin():
        for col in columns:
            pd.api.types.infer_dtype(col, skipna=True)
            pd.Series(col).isin(MARKERS)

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
               others={"(a) same algorithm in Python": lambda: py_check_statistics(frame, *figures),
                       "(b) vectorised numpy expression": vectorised_statistics})

    for classes in (10, 1000):
        y = labels(1_000_000, classes)
        yield Case("getClasses, 1,000,000 labels, %d classes, 1%% markers" % classes,
                   ours=lambda y=y: FC.getClasses(y),
                   others={"(a) same algorithm in Python": lambda y=y: py_get_classes(y),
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
