"""array_kit's native fast paths give, bit for bit, what the same call gives
with the path turned off (the names it stands in for rebound to wrappers).

Fast paths (call: what runs natively [source]; how the test turns it off):
- numpy_isin: fused membership scan [masks.cpp]; rebinds indicator_mask.
- numpy_compute_missing_indicator: markers in one pass [missing_one_pass.cpp];
  rebinds numpy_isin.
- numpy_replace_values: 2-D one pass [masks.cpp, kReplaceInOnePassNames];
  rebinds numpy_putmask.
- numpy_whatis: hashed unique counts [whatis.cpp]; rebinds get_unique_values.
- numpy_whatis: native isint/isfloat scan [whatis_scan.cpp]; rebinds isint,
  isfloat.
- get_constant_column_indices_missingvalues: one pass [unique.cpp]; rebinds
  get_unique_values.
- get_unique_values: native isin, float2str and fixed texts [unique.cpp];
  rebinds numpy_isin, numpy_column_float2str, np.
- numpy_isintstr: native isint over the slots [numtext.cpp]; rebinds isint.
- numpy_floatstr2float: native float parse [numtext.cpp]; rebinds isfloat.
- compress_str_column: hashing the column [compress.cpp]; rebinds
  compress_string.
- numpy_flatten_column: concatenate as flatten [selection.cpp]; rebinds np
  (np.concatenate).
- FCplus.is_num_column_categorical, .is_column_categorical_mult_cats: native
  distinct count [fcplus_characterise.cpp]; rebinds np (np.unique).
- FCplus.getClasses: native label counter [fcplus_stats.cpp]; rebinds Counter.
- numpy_get_categories: native unique [categories.cpp]; rebinds np.
"""

import numpy as np
from hypothesis import example, given
from hypothesis import strategies as st

import quarvel_libs.utils.array_kit as ak
from differential import (MUTATE, array_recipe, cells, compare, from_recipe, fuzz, general_path, numeric_recipe, on,
                          views)



def markers():
    return st.lists(st.sampled_from(["?", "", "-", np.nan, None, "a", 0, 1, 1.5, -0.0, "nan", True, np.float64(1.5)]),
                    max_size=5)


class Flip:
    """A flag whose truth changes each time it is asked."""

    def __init__(self):
        self.n = 0

    def __bool__(self):
        self.n += 1
        return self.n % 2 == 0


def flags():
    return st.sampled_from([False, True, 0, 1, np.bool_(True), "", "x", None, Flip])


def fresh(v):
    return v() if isinstance(v, type) else v


def copied(refs):
    # numpy_whatis appends the markers it finds to the list it is given.
    return None if refs is None else list(refs)


def columns(**kw):
    return array_recipe(cells(), ndim=(1, 2), max_cols=1, **kw)


def objects_or_numbers(**kw):
    return st.one_of(array_recipe(cells(), **kw), numeric_recipe(**kw))


@views()
@fuzz
@example(X=([MUTATE, None], (2,), "contiguous", object), refs=["?", np.nan])
@given(X=objects_or_numbers(ndim=(1,)),
       refs=markers())
def test_numpy_isin(subclasses, X, refs):
    compare(on(X, subclasses, lambda Xb: ak.numpy_isin(Xb, list(refs))),
            lambda: general_path(ak, "indicator_mask"))


@views()
@fuzz
@given(X=objects_or_numbers(ndim=(1, 2)),
       refs=markers(),
       stop=flags())
def test_numpy_compute_missing_indicator(subclasses, X, refs, stop):
    compare(on(X, subclasses, lambda Xb: ak.numpy_compute_missing_indicator(Xb, list(refs), fresh(stop))),
            lambda: general_path(ak, "numpy_isin"))


@views()
@fuzz
@example(X=(["a", "?", "b", "c"], (2, 2), "contiguous", object), fill=-1, refs=["?"], per_column=False, invert=Flip)
@given(X=array_recipe(cells(), ndim=(2,)),
       fill=st.sampled_from([np.nan, -1, "?", None, 0.0, -0.0, "x"]),
       refs=markers(),
       per_column=st.booleans(),
       invert=flags())
def test_numpy_replace_values(subclasses, X, fill, refs, per_column, invert):
    def make():
        Xb = from_recipe(X, subclasses)
        r = [list(refs) for _ in range(Xb.shape[1])] if per_column and refs else list(refs)
        return (lambda: ak.numpy_replace_values(Xb, fill, r, fresh(invert))), (lambda: Xb)

    compare(make, lambda: general_path(ak, "numpy_putmask"))


@views()
@fuzz
@given(X=objects_or_numbers(ndim=(1, 2)),
       refs=st.none() | markers(),
       stop=flags(),
       stats=st.booleans())
def test_numpy_whatis_unique_counts(subclasses, X, refs, stop, stats):
    compare(on(X, subclasses, lambda Xb: ak.numpy_whatis(Xb, copied(refs), fresh(stop), return_stats_flag=stats)),
            lambda: general_path(ak, "get_unique_values"))


@views()
@fuzz
@given(X=objects_or_numbers(ndim=(1,)),
       refs=st.none() | markers(),
       stats=st.booleans())
def test_numpy_whatis_number_texts(subclasses, X, refs, stats):
    compare(on(X, subclasses, lambda Xb: ak.numpy_whatis(Xb, copied(refs), return_stats_flag=stats)),
            lambda: general_path(ak, "isint", "isfloat"))


@views()
@fuzz
@example(X=(["a", 0, "x", "a", MUTATE, "c"], (2, 3), "contiguous", object), refs=[0], reverse=False)
@given(X=objects_or_numbers(ndim=(1, 2)),
       refs=st.none() | markers(),
       reverse=st.booleans())
def test_get_constant_column_indices_missingvalues(subclasses, X, refs, reverse):
    compare(on(X, subclasses, lambda Xb: ak.get_constant_column_indices_missingvalues(Xb, copied(refs), reverse)),
            lambda: general_path(ak, "get_unique_values"))


@views()
@fuzz
@given(y=objects_or_numbers(ndim=(1,)),
       exclusion=st.none() | markers(),
       index=st.booleans(),
       inverse=st.booleans(),
       counts=st.booleans(),
       fast_str=st.booleans())
def test_get_unique_values(subclasses, y, exclusion, index, inverse, counts, fast_str):
    compare(on(y, subclasses, lambda yb: ak.get_unique_values(yb, copied(exclusion), index, inverse, counts, fast_str)),
            lambda: general_path(ak, "numpy_isin", "numpy_column_float2str", "np"))


@views()
@fuzz
@given(X=objects_or_numbers(ndim=(1,)),
       refs=st.none() | markers())
def test_numpy_isintstr(subclasses, X, refs):
    compare(on(X, subclasses, lambda Xb: ak.numpy_isintstr(Xb, copied(refs))), lambda: general_path(ak, "isint"))


@views()
@fuzz
@given(X=objects_or_numbers(ndim=(1,)),
       refs=st.none() | markers())
def test_numpy_floatstr2float(subclasses, X, refs):
    compare(on(X, subclasses, lambda Xb: ak.numpy_floatstr2float(Xb, copied(refs))),
            lambda: general_path(ak, "isfloat"))


@views()
@fuzz
@example(X=(["a b", "c"], (2,), "read_only", object), refs=[], kind="string")
@given(X=objects_or_numbers(ndim=(1,)),
       refs=markers(),
       kind=st.sampled_from(["string", "hash"]))
def test_compress_str_column(subclasses, X, refs, kind):
    compare(on(X, subclasses, lambda Xb: ak.compress_str_column(Xb, list(refs), kind)),
            lambda: general_path(ak, "compress_string"))


@views()
@fuzz
@given(X=objects_or_numbers(ndim=(1, 2), max_cols=2),
       remove=st.booleans())
def test_numpy_flatten_column(subclasses, X, remove):
    compare(on(X, subclasses, lambda Xb: ak.numpy_flatten_column(Xb, remove)), lambda: general_path(ak, "np"))


@views()
@fuzz
@given(X=numeric_recipe(ndim=(1,)),
       uni_max=st.sampled_from([0, 1, 2, 3, 100]),
       uni_ratio=st.sampled_from([0.0, 0.1, 0.5, 1.0]))
def test_fcplus_distinct_counts(subclasses, X, uni_max, uni_ratio):
    compare(on(X, subclasses, lambda Xb: (ak.FCplus.is_num_column_categorical(Xb, uni_max, uni_ratio),
                                                 ak.FCplus.is_column_categorical_mult_cats(Xb))),
            lambda: general_path(ak, "np"))


@views()
@fuzz
@given(y=objects_or_numbers(ndim=(1,)),
       exclude=st.booleans(),
       refs=st.none() | markers())
def test_fcplus_get_classes(subclasses, y, exclude, refs):
    compare(on(y, subclasses, lambda yb: ak.FCplus.getClasses(yb, exclude, copied(refs))),
            lambda: general_path(ak, "Counter"))


@views()
@fuzz
@given(X=array_recipe(cells(), ndim=(2,)),
       refs=markers())
def test_numpy_get_categories(subclasses, X, refs):
    def make():
        Xb = from_recipe(X, subclasses)
        return lambda: ak.numpy_get_categories(Xb, list(range(Xb.shape[1])), list(refs))

    compare(make, lambda: general_path(ak, "np"))
