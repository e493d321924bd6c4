"""The exportable transformers' native fast paths give, bit for bit, what the
same call gives down the general path. Where the proof rests on
scikit-learn's own steps, the general path is scikit-learn itself (its class
subclassed, so that the exact-class gate declines): a release that changes
those steps fails here.

Fast paths (call: what runs natively [source]; how the test turns it off):
- FloatStr2Float.transform: one pass over the rows [floatstr2float.cpp];
  rebinds numpy_floatstr2float.
- NumImputer.fit: fit input in one pass, native mean [num_imputer.cpp]; rebinds
  is_all_missing; a SimpleImputer subclass.
- NumImputer.transform: imputed in one pass [num_imputer.cpp]; rebinds np
  (np.array, np.insert).
- is_all_missing: native NaN and marker test [all_missing.cpp]; rebinds np
  (np.isnan, np.isin).
- CatEncoder.transform: native ordinal codes [cat_encoder.cpp]; an
  OrdinalEncoder subclass.
- CatImputer.fit, .transform: native most-frequent counts and fill
  [cat_imputer.cpp]; a SimpleImputer subclass.
"""
import copy

import numpy as np
from hypothesis import example, given
from hypothesis import strategies as st
from sklearn.impute import SimpleImputer
from sklearn.preprocessing import OrdinalEncoder

import quarvel_libs.transformers.exportable as ex
from differential import (MUTATE, Switch, array_recipe, cells, compare, floats, from_recipe, fuzz,
                          general_path, labels, numeric_recipe, on, views)

# scikit-learn's classes, but not the exact ones, so the native paths decline;
# named as theirs, for the messages that name the class.
PlainSimpleImputer = type("SimpleImputer", (SimpleImputer,), {})
PlainOrdinal = type("OrdinalEncoder", (OrdinalEncoder,), {})


def with_class(obj, cls):
    obj.__class__ = cls
    return obj


# ---- FloatStr2Float ------------------------------------------------------------------
@views()
@fuzz
@example(X=(["1.5", MUTATE, "a", "2"], (2, 2), "contiguous", object), words=["char_str", "float_str"], refs=None,
         as_tuple=False)
@given(X=array_recipe(cells(), ndim=(2,)),
       words=st.lists(st.sampled_from(["float_str", "float_str", "char_str", "int_str", "?"]), max_size=5),
       refs=st.none() | st.lists(st.sampled_from(["?", "", np.nan, "-", None]), max_size=3),
       as_tuple=st.booleans())
def test_floatstr2float_one_pass(subclasses, X, words, refs, as_tuple):
    def make():
        Xb = from_recipe(X, subclasses)
        t = ex.FloatStr2Float(tuple(words) if as_tuple else list(words), None if refs is None else list(refs))
        return (lambda: t.transform(Xb)), (lambda: Xb)

    compare(make, lambda: general_path(ex, "numpy_floatstr2float"))


# ---- NumImputer ------------------------------------------------------------------------
def grids():
    """2-D float64 grids (or object grids of floats), NaN the usual missing cell."""
    return st.one_of(numeric_recipe(dtypes=("f8",), ndim=(2,), min_rows=1),
                     array_recipe(floats(), ndim=(2,), min_rows=1))


@st.composite
def num_imputer_args(draw):
    strategy = draw(st.sampled_from(["mean", "median", "most_frequent", "constant"]))
    missing = draw(st.sampled_from([np.nan, np.nan, -1.0, 0]))
    kwargs = draw(st.sampled_from([{}, {"keep_empty_features": True}, {"fill_value": -0.0}]))
    return strategy, missing, kwargs


@views()
@fuzz
@example(X=([1.0, 2.0, np.inf, np.nan, 3.0, 4.0], (3, 2), "contiguous", np.dtype("f8")), args=("mean", np.nan, {}))
@example(X=([1e308, 1.0, 1e308, 2.0], (2, 2), "contiguous", np.dtype("f8")), args=("mean", np.nan, {}))
@given(X=grids(), args=num_imputer_args())
def test_num_imputer_fit(subclasses, X, args):
    strategy, missing, kwargs = args
    general = Switch(ex, "is_all_missing")

    def make():
        Xb = from_recipe(X, subclasses)
        t = ex.NumImputer(strategy, missing, **kwargs)
        if general.on:
            with_class(t.imputer, PlainSimpleImputer)

        def state():
            with_class(t.imputer, SimpleImputer)
            return t

        return (lambda: t.fit(Xb) and None), state

    compare(make, general)


@views()
@fuzz
@given(train=grids(), X=grids(), args=num_imputer_args())
def test_num_imputer_transform(subclasses, train, X, args):
    strategy, missing, kwargs = args

    def make():
        t = ex.NumImputer(strategy, missing, **kwargs)
        try:
            t.fit(from_recipe(train))
        except Exception:  # noqa: BLE001 - nothing fitted: transform's own error is compared
            pass
        Xb = from_recipe(X, subclasses)
        return (lambda: t.transform(Xb)), (lambda: Xb)

    compare(make, lambda: general_path(ex, "np"))


@views()
@fuzz
@given(x=st.one_of(numeric_recipe(ndim=(1,)), array_recipe(floats() | cells("nfi", mutate=False), ndim=(1,))),
       bad=st.sampled_from([np.nan, [np.nan], [np.nan, -1.0], [np.nan, 0, -0.0], [-1], [np.inf, np.nan],
                            [np.float32(np.nan), 2]]))
def test_is_all_missing(subclasses, x, bad):
    compare(on(x, subclasses, lambda xb: ex.is_all_missing(xb, copy.copy(bad))),
            lambda: general_path(ex, "np"))


# ---- CatEncoder, CatImputer --------------------------------------------------------------
def text_tables(kinds="sn"):
    return array_recipe(labels() | cells(kinds, mutate=False), ndim=(2,), min_rows=1, max_cols=3)


@views()
@fuzz
@given(train=text_tables(),
       X=array_recipe(cells(), ndim=(2,), min_rows=1),
       dtype=st.sampled_from([np.float64, "float32", np.int8, np.int64, object]),
       unknown=st.sampled_from(["error", "use_encoded_value"]))
def test_cat_encoder_transform(subclasses, train, X, dtype, unknown):
    general = Switch()

    def make():
        t = ex.CatEncoder("ordinal", "auto", dtype, unknown)
        try:
            t.fit(from_recipe(train))
        except Exception:  # noqa: BLE001 - nothing fitted: transform's own error is compared
            pass
        if general.on and hasattr(t, "encoder"):
            with_class(t.encoder, PlainOrdinal)
        Xb = from_recipe(X, subclasses)

        def state():
            if hasattr(t, "encoder"):
                with_class(t.encoder, OrdinalEncoder)
            return t, Xb

        return (lambda: t.transform(Xb)), state

    compare(make, general)


@views()
@fuzz
@given(train=text_tables("snf"), X=text_tables("snf"), missing=st.sampled_from([np.nan, np.nan, "?"]))
def test_cat_imputer(subclasses, train, X, missing):
    general = Switch()

    def make():
        t = ex.CatImputer("most_frequent", missing)
        if general.on:
            with_class(t.imputer, PlainSimpleImputer)
        Tb, Xb = from_recipe(train, subclasses), from_recipe(X, subclasses)

        def run():
            t.fit(Tb)
            return t.transform(Xb)

        def state():
            with_class(t.imputer, SimpleImputer)
            return t, Xb

        return run, state

    compare(make, general)
