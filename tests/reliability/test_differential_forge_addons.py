"""forge_addons' native fast paths give, bit for bit, what the general path
gives. GroupByMean's general path is pandas' own groupby mean, so a pandas
release that changes its summation fails here.

Fast paths (call: what runs natively [source]; how the test turns it off):
- StringLabeler.get_label_map: slots of an exact 1-D object array
  [label_maps.cpp]; a plain ndarray subclass view.
- StringLabeler.get_labels: codes by address [label_maps.cpp]; a plain ndarray
  subclass view.
- StringLabeler.fit, .transform: is_categorical fused with the label map; the
  date test of the distinct texts [string_labeler.cpp]; rebinds col_checks.
- GroupByMean.fit: native mean of numbers [number_tables.cpp]; rebinds pd
  (pd.DataFrame).
"""
import numpy as np
import pandas as pd
import pytest
from hypothesis import example, given
from hypothesis import strategies as st

from quarvel_libs.dravina.transforms import forge_addons as fa
from differential import (MUTATE, Switch, array_recipe, cells, compare, floats, from_recipe, fuzz,
                          general_path, labels, views)


class View(np.ndarray):
    """An ndarray subclass that changes nothing: a view of it takes the
    general path of a buffer fast path."""


def subclass_view(a):
    return a.view(View) if type(a) is np.ndarray else a


def label_columns(mutate=False):
    return array_recipe(cells(mutate=mutate), ndim=(1,))


def label_map_case(column, subclasses):
    general = Switch()

    def make():
        a = from_recipe(column, subclasses)
        a = subclass_view(a) if general.on else a
        return lambda: fa.StringLabeler.get_label_map(a)

    compare(make, general)


@views()
@fuzz
@given(column=label_columns())
def test_get_label_map(subclasses, column):
    label_map_case(column, subclasses)


@fuzz
@example(column=([MUTATE, "s", MUTATE, "t"], (4,), "contiguous", object))
@given(column=label_columns(mutate=True))
def test_get_label_map_of_self_mutating_cells(column):
    label_map_case(column, False)


@views()
@fuzz
@given(column=label_columns(), seen=label_columns())
def test_get_labels(subclasses, column, seen):
    general = Switch()

    def make():
        a = from_recipe(column, subclasses)
        a = subclass_view(a) if general.on else a
        try:
            label_map = fa.StringLabeler.get_label_map(from_recipe(seen))
        except Exception:  # noqa: BLE001 - a map of the plain steps instead
            label_map = {"a": 0, "b": 1}
        # np.vectorize keeps the subclass of its argument.
        return lambda: fa.StringLabeler.get_labels(a, label_map).view(np.ndarray)

    compare(make, general)


DATES = ["2020-01-02", "2021-03-04 05:06:07", "2020-01-02T00:00:00+01:00", "2020-01-02T00:00:00-05:00",
         "2020-13-01", "01/02/2020", "2020-01-02 00:00:00Z"]


def labeler_tables():
    """Tables of categorical texts, dates (some with offsets), numbers."""
    column = st.one_of(array_recipe(st.sampled_from(["red", "green", "blue"]) | labels(), ndim=(1,), min_rows=1,
                                    max_rows=40),
                       array_recipe(st.sampled_from(DATES), ndim=(1,), min_rows=1, max_rows=12),
                       array_recipe(floats(), ndim=(1,), min_rows=1, max_rows=12),
                       array_recipe(cells(), ndim=(1,), min_rows=1, max_rows=12))
    return st.lists(column, min_size=1, max_size=3)


def table(columns):
    rows = min(len(c[0]) for c in columns)
    out = np.empty((rows, len(columns)), dtype=object)
    for j, (values, _, _, _) in enumerate(columns):
        col = from_recipe((values[:rows], (rows,), "contiguous", object))
        out[:, j] = col
    return out


@views()
@fuzz
@example(columns=[(["2020-01-02T00:00:00+01:00", "2020-01-02T00:00:00-05:00"] * 3, (6,), "contiguous", object)],
         epoch=True, drop=True)
@example(columns=[(["red", "green", "blue"] * 12, (36,), "contiguous", object),
                  (["2020-01-02", "2021-03-04 05:06:07"] * 18, (36,), "contiguous", object)], epoch=False, drop=False)
@given(columns=labeler_tables(), epoch=st.booleans(), drop=st.booleans())
def test_string_labeler(subclasses, columns, epoch, drop):
    def make():
        X = table(columns)
        X = subclass_view(X) if subclasses else X
        names = [f"c{j}" for j in range(X.shape[1])]
        sl = fa.StringLabeler(drop_string_cols=drop, datetime_to_epoch=epoch)

        def run():
            sl.fit(X, None, names, ["object"] * len(names))
            return sl.transform(X)

        return run, (lambda: sl)

    compare(make, lambda: general_path(fa, "col_checks"))


def key_value_tables():
    keys = st.sampled_from([0, 1, 2, 0.5, -0.0, np.nan, 1e308]) | st.integers(-3, 3)
    values = floats() | st.integers(-(2 ** 60), 2 ** 60)
    return st.lists(st.tuples(keys, values), min_size=1, max_size=30)


@views()
@fuzz
@example(rows=[(0, 1e308), (0, 1e308), (0, -1e308)], sort=True, as_frame=False)
@example(rows=[(0, -0.0), (0, -0.0), (1, 2.0)], sort=True, as_frame=False)
@example(rows=[(0, 0.1), (0, 0.2), (0, 0.3), (1, 1e16), (1, 1.0), (1, -1e16)], sort=True, as_frame=False)
@given(rows=key_value_tables(), sort=st.booleans(), as_frame=st.booleans())
def test_group_by_mean(subclasses, rows, sort, as_frame):
    if sort:
        rows = sorted(rows, key=lambda kv: (np.isnan(kv[0]), kv[0]))

    def make():
        X = np.array(rows, dtype=float) if not any(isinstance(v, int) and abs(v) > 2 ** 53 for _, v in rows) \
            else np.array(rows, dtype=object)
        if as_frame:
            X = pd.DataFrame(X)
        elif subclasses:
            X = subclass_view(X)
        g = fa.GroupByMean()
        return (lambda: g.fit(X) and None), (lambda: g)

    compare(make, lambda: general_path(fa, "pd"))
