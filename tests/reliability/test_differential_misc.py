"""The remaining native fast paths give, bit for bit, what their general
steps give.

Fast paths (call: what runs natively [source]; how the test turns it off):
- DateDatasetDetector.detect: flag first; strict ISO texts natively; the
  string-date test of a repeating text column asked of its distinct texts
  [calendar_probe/module.cpp]; rebinds pd,
  FCplus.is_column_string_in_datetime_format.
- _original_encode_check_unknown, _fast_encode_python: set membership and table
  lookup of plain objects [lookup_kernels.cpp]; rebinds np (np.array).
- make_holdout_split (classification): a second class without np.unique
  [holdout_split.cpp]; rebinds np (np.unique).
- CategoricalParameter.extend: no add() per element [categorical.cpp]; rebinds
  CategoricalParameter.add.
"""
import numpy as np
from hypothesis import example, given
from hypothesis import strategies as st

import quarvel_libs.detectors.date_time.calendar_probe as cp
import quarvel_libs.sklearn.rapid_level_mapper as rl
import quarvel_libs.utils.hyper_specs as hs
import quarvel_libs.utils.reserve_split as rs
from differential import (array_recipe, cells, compare, floats, from_recipe, fuzz, general_path,
                          labels, numeric_recipe, on, views)

DATES = ["2020-01-02", "2021-03-04 05:06:07", "2020-01-02T00:00:00+01:00", "2020-13-01", "01/02/2020", "?", None,
         np.nan, "12", "2020-01-02 10:11"]


@views()
@fuzz
@example(X=(["2020-01-02", 0], (2, 1), "contiguous", object))
@given(X=array_recipe(st.sampled_from(DATES) | cells("sifn", mutate=False), ndim=(2,), min_rows=1, max_rows=8))
def test_date_dataset_detector(subclasses, X):
    def run(Xb):
        d = cp.DateDatasetDetector(Xb)
        return d.detect(), d

    compare(on(X, subclasses, run),
            lambda: general_path(cp, "pd", "FCplus.is_column_string_in_datetime_format"))


TEXTS = ["13/01/2020", "01/13/2020", "2020-01-02", "2020-01-02 10:11", "2020-13-01", "March", "x", "", "NaT", "now",
         "12", "2020-01-02T00:00:00+01:00", "2020-01-02T00:00:00+02:00", "apple"]


@fuzz
@example(pool=["13/01/2020", "x"], picks=[0, 1] * 30, odd=None, where=200, two=False)
@example(pool=["x", "01/13/2020", "13/01/2020"], picks=[0, 1, 2] * 20, odd=0, where=59, two=True)
@given(pool=st.lists(st.sampled_from(TEXTS) | labels(), min_size=1, max_size=4),
       picks=st.lists(st.integers(0, 3), min_size=51, max_size=120),
       odd=st.sampled_from([None, np.nan, 0, 1.5, "x"]), where=st.integers(0, 200), two=st.booleans())
def test_date_dataset_detector_on_repeated_texts(pool, picks, odd, where, two):
    """Columns long enough for pandas to convert their distinct texts first,
    now and then with one missing value or number among the texts."""
    def make():
        values = [pool[k % len(pool)] for k in picks]
        if where < len(values):
            values[where] = odd
        X = np.empty((len(values), 1 + two), dtype=object)
        X[:, 0] = values
        X[:, -1] = values[::-1] if two else values
        return lambda: cp.DateDatasetDetector(X).detect()

    compare(make, lambda: general_path(cp, "pd", "FCplus.is_column_string_in_datetime_format"))


@views()
@fuzz
@given(values=array_recipe(cells("sifnmb", mutate=False) | labels(), ndim=(1,)),
       uniques=st.lists(labels() | st.integers(-2, 2) | floats(), max_size=5))
def test_rapid_level_mapper_membership(subclasses, values, uniques):
    def run(v):
        u = np.empty(len(uniques), dtype=object)
        u[:] = uniques
        return rl._original_encode_check_unknown(v, u, return_mask=True)

    compare(on(values, subclasses, run), lambda: general_path(rl, "np"))


@views()
@fuzz
@given(values=array_recipe(cells("sifnmb", mutate=False) | labels(), ndim=(1,)),
       table=st.dictionaries(labels() | st.integers(-2, 2) | floats(), st.integers(-1, 2 ** 62) | st.just(2 ** 70),
                             max_size=6))
def test_rapid_level_mapper_lookup(subclasses, values, table):
    def run(v):
        return rl._fast_encode_python(v, None, encode=True, table=dict(table))

    compare(on(values, subclasses, run), lambda: general_path(rl, "np"))


@views()
@fuzz
@given(y=numeric_recipe(dtypes=("f8", "i8", "u1", "b1", "f4", ">f8"), ndim=(1,), min_rows=10, max_rows=14),
       test_size=st.sampled_from([0.2, 0.3, 0.5]))
def test_holdout_split_class_count(subclasses, y, test_size):
    def run(yb):
        x = np.arange(2.0 * len(yb)).reshape(-1, 2)
        return rs.make_holdout_split(x=x, y=yb, learning_type="classification", test_size=test_size)

    compare(on(y, subclasses, run), lambda: general_path(rs, "np"))


SCALARS = st.one_of(labels(), st.integers(-3, 3), floats(), st.none(), st.booleans(),
                    st.sampled_from([np.int64(2), np.float64(1.0), np.str_("a"), np.float64("nan"), (1, 2)]))


@views()
@fuzz
@example(start=[1, 2], default=1, values=[np.int64(3), 0, np.float64(2.5), True], kind="list")
@given(start=st.lists(SCALARS, max_size=4), default=st.none() | SCALARS, values=st.lists(SCALARS, max_size=6),
       kind=st.sampled_from(["list", "tuple", "set", "array"]))
def test_categorical_parameter_extend(subclasses, start, default, values, kind):
    def make():
        try:
            p = hs.CategoricalParameter("c", list(start), default)
        except Exception:  # noqa: BLE001 - a construction that fails leaves nothing to extend
            p = hs.CategoricalParameter("c", [], None)
        before = p.list
        if kind == "array":
            container = from_recipe((list(values), (len(values),), "contiguous", object), subclasses)
        else:
            container = {"list": list, "tuple": tuple, "set": lambda v: set(v) if all(
                isinstance(x, (str, int, float, type(None), tuple)) for x in v) else list(v)}[kind](values)

        return (lambda: p.extend(container)), (lambda: (list(before), before is p.list, vars(p)))

    compare(make, lambda: general_path(hs, "CategoricalParameter.add"))
