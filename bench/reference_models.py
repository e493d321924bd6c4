"""array_kit's algorithms written out in plain Python: the models the tests
compare the native paths with, and the "(a) same algorithm in Python" side of
the benchmarks. Tests import this module through tests/utils/array_kit/
conftest.py; bench/run.py has this folder on its path."""
import collections
import datetime
import hashlib
import numbers

import numpy as np
import pandas as pd

MARKERS = ("?", "", "-", np.nan)


def flatten(X):
    """numpy_flatten_column: an array of one-element rows becomes one column."""
    if isinstance(X[0], np.ndarray) and X[0].shape[0] == 1:
        return np.concatenate(X).ravel()
    return X


def isin(X, refs):
    """The membership rule: nulls match nulls for lists and arrays, the rest by set lookup."""
    values = X.ravel() if X.ndim == 2 and X.shape[1] == 1 else X
    if isinstance(refs, (list, np.ndarray)):
        nulls = [pd.isnull(r) for r in refs]
        if any(nulls):
            members = {r for r, null in zip(refs, nulls) if not null}
            return np.array([bool(pd.isnull(v)) or v in members for v in values.ravel()]).reshape(values.shape)
    members = set(refs)
    return np.array([v in members for v in values.ravel()]).reshape(values.shape)


def missing_indicator(X, markers, stop=False):
    """numpy_isin once per marker, in list order, up to the stop: (cumulative mask, masks, markers found)."""
    masks, found = [], []
    entries = X.astype(object)  # the Python objects that a set lookup sees
    for marker in markers:
        mask = isin(entries, [marker])
        if np.any(mask):
            found.append(marker)
            masks.append(mask)
            if stop:
                break
    cumulative = masks[0] if masks else np.zeros((X.shape[0],), dtype=bool)
    for mask in masks[1:]:
        cumulative = cumulative | mask
    return cumulative, masks, found


def replace_values(X, filling_value, refs, invert_flag=False):
    """numpy_replace_values over a two-dimensional array, column by column."""
    per_column = isinstance(refs[0], list)
    Y = np.empty(X.shape, dtype=object)
    for j in range(X.shape[1]):
        column = X[:, j]
        mask = isin(column, refs[j] if per_column else refs)
        if invert_flag:
            mask = ~mask
        if np.any(mask):
            replaced = column.astype(object)
            np.putmask(replaced, mask, filling_value)
            Y[:, j] = replaced
        else:
            Y[:, j] = column
    return Y


def md5_int(text):
    return int(hashlib.md5(text.encode(), usedforsecurity=False).hexdigest(), 16)


def compress_column(X, misslist, compress_type="string"):
    """compress_str_column."""
    Xcol = np.asarray(X) if isinstance(X, list) else X
    if Xcol.dtype.kind not in "OSUV":
        return Xcol
    texts = Xcol.astype(str)
    hashes = []
    for i in range(texts.shape[0]):
        missing = pd.isnull(Xcol[i]) or texts[i] in misslist
        if compress_type == "string":
            if not missing and not texts[i].isalnum():
                Xcol[i] = "".join(texts[i].split())
        else:
            hashes.append(np.nan if missing else md5_int(str(texts[i])))
    return Xcol if compress_type == "string" else np.array(hashes)


def isint(value):
    try:
        int(value)
        return True
    except ValueError:
        return False


def isfloat(value):
    try:
        float(value)
        return True
    except (ValueError, TypeError):
        return False


def as_float(value):
    """A value as numpy_floatstr2float keeps it: float(value), or NaN."""
    try:
        return float(value)
    except (ValueError, TypeError):
        return np.nan


def floatstr2float(X, markers):
    Y = X.copy()
    for i in range(X.shape[0]):
        if X[i] in markers or not isfloat(X[i]):
            Y[i] = np.nan
    return Y.astype(float)


def isintstr(X, markers):
    result = True
    for i in range(X.shape[0]):
        if X[i] not in markers and isint(X[i]):
            result = False
    return result


def constant_columns(X, markers):
    """get_constant_column_indices_missingvalues."""
    found = []
    for j in range(X.shape[1]):
        column = X[:, j]
        kept = column[~isin(column, markers)]
        try:
            values = np.unique(kept)
        except TypeError:
            values = np.unique(kept.astype(str))
        if len(values) == 1:
            found.append(j)
    return found


def unique(y, exclusion=None, return_counts=False):
    """get_unique_values."""
    if exclusion:
        y = y[~isin(y, exclusion)]
    try:
        return np.unique(y, False, False, return_counts)
    except TypeError as e:
        if "not supported between instances of" in str(e) and "'str'" in str(e):
            return np.unique(y.astype(str), False, False, return_counts)
        raise


WORDS = ["missing", "char_str", "date_str", "date_datetime", "int_str", "float_str", "float_num",
         "float_int_num", "int_num", "boolean", "Unknown"]


def whatis(X, markers=None, return_stats_flag=False):
    from quarvel_libs.utils import column_checks
    X = flatten(X)
    mvl = [] if markers is None else markers
    if X.dtype == "float32" or X.dtype == "float16":
        X = X.astype(float)
    if mvl:
        cum, _, exist = missing_indicator(X, mvl)
        Xn = X[~cum]
        XX, counts = unique(Xn, return_counts=True)
    else:
        cum, exist, Xn = np.zeros((X.shape[0],), dtype=bool), [], X
        XX, counts = unique(X, [np.nan], return_counts=True)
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
            if isint(elt) and "." not in elt:
                dtype_str = found = "int_str"
                if not found_int and not found_float and found_string:
                    start_missing = XX[0:i].tolist()
                found_int = nonmissing = True
            if isfloat(elt) and "." in elt:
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


def check_statistics(dfc, mean, std, vmin, vmax, num_stds, factors):
    """FCplus.check_statistics as the interpreter computes it, value by value."""
    X = dfc.values
    cells = [X[i] for i in range(X.shape[0])] if X.ndim == 1 else [
        X[i, j] for i in range(X.shape[0]) for j in range(X.shape[1])]
    flag = False
    for k in factors:
        flag = True
        for v in cells:
            elt = k * v
            if abs(elt - mean) > num_stds * std or elt > vmax or elt < vmin:
                flag = False
                break
        if flag:
            break
    return flag


def get_classes(y, markers=MARKERS):
    """FCplus.getClasses."""
    misslist, _ = whatis(y, markers)
    seq = [v for v in y if v not in misslist] if misslist else list(y)
    return [(k, float(v)) for k, v in collections.Counter(seq).items()]
