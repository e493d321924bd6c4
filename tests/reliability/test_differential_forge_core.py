"""forge_core's native fast paths give, bit for bit, what the kit's own steps
give.

Fast paths (call: what runs natively [source]; how the test turns it off):
- TA1.exec_tr: the clean-up of a result, replace_nan_and_inf
  [engine_protocol.cpp]; rebinds FrameKit.replace_nan_and_inf.
- TA1.fit, .transform: word resolution and free names [engine_protocol.cpp];
  rebinds resolve_basic_datatypes, FrameKit.get_basic_types,
  FrameKit.get_unique_column_name.
- TA2('diff').transform: numpy's subtract in one pass [binary.cpp]; rebinds
  FrameKit.replace_nan_and_inf.
- CandidatesSpaceDescriptor.get_size, .get_candidate: native candidate space
  [descriptors.cpp]; a subclass.
"""
import random
import warnings

import numpy as np
from hypothesis import given
from hypothesis import strategies as st

from quarvel_libs.dravina.transforms import forge_core as fc
from differential import Switch, compare, from_recipe, fuzz, general_path, numeric_recipe, views

def meta(X, names=None):
    names = names or [chr(ord("a") + i) for i in range(X.shape[1])]
    return dict(col_names=list(names), col_dtypes=[X[:, i].dtype for i in range(X.shape[1])])


def seeded(call):
    """call() after seeding `random`: a name clash draws a suffix from it."""
    def run():
        random.seed(7)
        return call()

    return run


@views()
@fuzz
@given(column=numeric_recipe(dtypes=("f8", "f4", "f2", "i8", ">f8"), ndim=(1,), min_rows=1))
def test_ta1_clean_up(subclasses, column):
    def make():
        values = from_recipe(column, subclasses)
        X = np.zeros((len(values), 1))
        return lambda: fc.TA1(lambda c: values).exec_tr(0, X)

    compare(make, lambda: general_path(fc, "FrameKit.replace_nan_and_inf"))


NAMES = st.lists(st.sampled_from(["x", "log(x)", "log(x)-0", "a", 3, None, "b"]), min_size=1, max_size=4)
DTYPES = st.sampled_from([np.dtype("float64"), "float64", "int64", np.dtype("int8"), "object", "str", "bool",
                          np.dtype("float32"), "category"])


@fuzz
@given(names=NAMES, dtypes=st.lists(DTYPES, min_size=4, max_size=4),
       datatypes=st.sampled_from([["numeric"], ["float"], ["int"], ["numeric", "float"], ["string"]]))
def test_ta1_names_and_types(names, dtypes, datatypes):
    def make():
        X = np.arange(1.0, 1.0 + 2 * len(names)).reshape(2, len(names))
        t = fc.TA1(np.log, datatypes=list(datatypes))

        def run():
            t.fit(X, None, col_names=list(names), col_dtypes=dtypes[:len(names)])
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", RuntimeWarning)
                return t.transform(X)

        return seeded(run), (lambda: t)

    compare(make, lambda: general_path(fc, "resolve_basic_datatypes", "FrameKit.get_basic_types",
                                       "FrameKit.get_unique_column_name"))


@views()
@fuzz
@given(X=numeric_recipe(dtypes=("f8", "f8", "f4", "i8"), ndim=(2,), min_rows=1), only_new=st.booleans())
def test_ta2_differences(subclasses, X, only_new):
    def make():
        Xb = from_recipe(X, subclasses)
        t = fc.TA2(np.subtract, "diff", ["numeric"], None, ["numeric"], None)

        def run():
            t.fit(Xb, None, **meta(Xb))
            return t.transform(Xb, return_new_cols_only=only_new)

        return seeded(run), (lambda: (t, Xb))

    compare(make, lambda: general_path(fc, "FrameKit.replace_nan_and_inf"))


class Stepwise(fc.CandidatesSpaceDescriptor):
    """A subclass: every count and decode goes through the general steps."""


Stepwise.__name__ = Stepwise.__qualname__ = "CandidatesSpaceDescriptor"

IDS = st.integers(0, 8) | st.sampled_from([np.int64(1), True, 2.0, 2 ** 64, -(2 ** 63) - 1, -1])
COLLECTIONS = st.lists(IDS, max_size=6).flatmap(
    lambda ids: st.sampled_from([list, tuple, set, frozenset]).map(lambda kind: kind(ids)))


@fuzz
@given(args=st.lists(COLLECTIONS, max_size=4), probe=st.lists(st.integers(-2, 40), max_size=5))
def test_candidate_space(args, probe):
    general = Switch()

    def make():
        d = (Stepwise if general.on else fc.CandidatesSpaceDescriptor)()
        for ids in args:
            d.add_dimension_spec(ids)

        def run():
            size = d.get_size()
            out = [size]
            for i in list(range(min(int(size), 60))) + probe:
                try:
                    out.append(d.get_candidate(i))
                except Exception as e:  # noqa: BLE001 - every position's answer is compared
                    out.append((type(e), str(e)))
            return out

        return run

    compare(make, general)
