"""Hostile values for the fuzz, and the memory layouts of one array.

Every value is built fresh by a factory: several of them change the
container they sit in while native code walks it, and a call must never see
the leftovers of an earlier call.
"""
import decimal
import fractions
import math
import sys
import warnings
import weakref

import numpy as np
import pandas as pd
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp


# ---- memory layouts ----------------------------------------------------------
def _unaligned(a):
    """The same values as a field of a packed record: misaligned for any
    element wider than one byte (numpy allows it; pandas can sit on it)."""
    rec = np.zeros(a.shape, dtype=np.dtype([("pad", "u1"), ("v", a.dtype)], align=False))
    rec["v"] = a
    return rec["v"]


def _strided(a):
    wide = np.empty((a.shape[0] * 2,) + a.shape[1:], dtype=a.dtype)
    wide[::2] = a
    return wide[::2]


def _reversed(a):
    return np.ascontiguousarray(a[::-1])[::-1]


def _big_endian(a):
    return a.astype(a.dtype.newbyteorder(">")) if a.dtype.kind not in "OV" and a.dtype.itemsize > 1 else a.copy()


def _read_only(a):
    b = a.copy()
    b.flags.writeable = False
    return b


# Subclasses: the buffer fast paths must leave them to the general path, so
# their answer is compared with that path's, not with a plain array's.
def _masked(a):
    mask = np.zeros(a.shape, dtype=bool)
    if a.size:
        mask.flat[a.size // 2] = True
    return np.ma.masked_array(a.copy(), mask=mask)


def _matrix(a):
    if a.ndim > 2:
        return a.copy()  # numpy has no matrix of 3 dimensions
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", PendingDeprecationWarning)
        return np.asmatrix(a.copy())


SUBCLASS_LAYOUTS = ("masked", "matrix")


LAYOUTS = {
    "contiguous": lambda a: np.ascontiguousarray(a).copy(),
    "strided": _strided,
    "reversed": _reversed,
    "fortran": lambda a: np.asfortranarray(a).copy(order="F"),
    "big_endian": _big_endian,
    "unaligned": _unaligned,
    "unaligned_big_endian": lambda a: _unaligned(_big_endian(a)),
    "read_only": _read_only,
    "masked": _masked,
    "matrix": _matrix,
}


# ---- objects that misbehave --------------------------------------------------
class Boom(Exception):
    """Raised by the hostile objects: a caller must see it, or a clean error."""


class RaisesOnEq:
    def __eq__(self, other):
        raise Boom("eq")

    def __ne__(self, other):
        raise Boom("ne")

    __hash__ = object.__hash__


class RaisesOnHash:
    def __hash__(self):
        raise Boom("hash")


class RaisesOnStr:
    def __str__(self):
        raise Boom("str")

    def __repr__(self):
        raise Boom("repr")

    def __format__(self, spec):
        raise Boom("format")


class RaisesOnEverything:
    def __getattr__(self, name):
        raise Boom(name)

    def __eq__(self, other):
        raise Boom("eq")

    def __hash__(self):
        raise Boom("hash")

    def __bool__(self):
        raise Boom("bool")

    def __float__(self):
        raise Boom("float")

    def __index__(self):
        raise Boom("index")

    def __len__(self):
        raise Boom("len")

    def __iter__(self):
        raise Boom("iter")

    def __lt__(self, other):
        raise Boom("lt")

    def __str__(self):
        raise Boom("str")


class LyingLength:
    """len() says 5, iteration yields 2."""

    def __len__(self):
        return 5

    def __iter__(self):
        return iter([1.0, 2.0])

    def __getitem__(self, i):
        if i >= 2:
            raise IndexError(i)
        return float(i)


class BadArrayInterface:
    def __array__(self, dtype=None, copy=None):
        raise Boom("__array__")


class WeirdFloat:
    """A float-like whose __float__ answers a non-float."""

    def __float__(self):
        return "3.5"

    def __index__(self):
        return "3"


class _Striking:
    """A value that strikes (a subclass says how) whenever it is looked at:
    compared, hashed, shown or converted."""

    TEXT, FLOAT = "striking", 1.0

    def _strike(self):
        raise NotImplementedError

    def __eq__(self, other):
        self._strike()
        return False

    def __ne__(self, other):
        self._strike()
        return True

    def __hash__(self):
        self._strike()
        return 7

    def __str__(self):
        self._strike()
        return self.TEXT

    __repr__ = __str__

    def __float__(self):
        self._strike()
        return self.FLOAT


class Mutator(_Striking):
    """Empties its container (freeing the other elements) when looked at:
    native code that kept borrowed pointers to the old elements reads freed
    memory, which the sanitizer run turns into a failure."""

    TEXT = "mutator"

    def __init__(self):
        self.target = None

    def _strike(self):
        t = self.target
        if t is None:
            return
        self.target = None
        if isinstance(t, list):
            t.clear()
        elif isinstance(t, dict):
            t.clear()
        elif isinstance(t, np.ndarray) and t.flags.writeable:
            t[...] = np.array([_fresh_str("z", i) for i in range(t.size)], dtype=object).reshape(t.shape)

    def __lt__(self, other):
        self._strike()
        return False

    __gt__ = __le__ = __ge__ = __lt__


def _fresh_str(prefix, i):
    # Built at run time, so never interned: freeing it really frees it.
    return "".join([prefix, str(i), "x" * (i % 3)])


def mutating_object_array(shape=(6,)):
    a = np.empty(shape, dtype=object)
    flat = [_fresh_str("v", i) for i in range(a.size)]
    m = Mutator()
    flat[len(flat) // 2] = m
    a[...] = np.array(flat, dtype=object).reshape(shape)
    m.target = a
    return a


class SelfReplacing(_Striking):
    """Stores a fresh text into its own array slot when looked at (hash, eq,
    ne, str, float, bool, index, split), so that the slot held its last
    reference: native code that handed the borrowed slot to this code goes on
    with a freed object once it returns."""

    TEXT, FLOAT = "replaced", 1.5

    def __init__(self):
        self.home = None  # (weak reference to the array, index)

    def _strike(self):
        home, self.home = self.home, None
        if home is None:
            return
        a = home[0]()
        if a is not None and a.flags.writeable:
            a[home[1]] = _fresh_str("r", 0)

    def __bool__(self):
        self._strike()
        return True

    def __index__(self):
        self._strike()
        return 1

    # No ordering: numpy's own object sort keeps borrowed slots while it
    # compares, so a cell that replaces itself there crashes numpy, not us.

    def split(self, *args, **kwargs):
        self._strike()
        return ["replaced"]


def _place_self_replacing(a, index):
    cell = SelfReplacing()
    a[index] = cell
    cell.home = (weakref.ref(a), index)


def self_replacing_array(shape=(6,), layout="contiguous"):
    """Texts, every other cell a SelfReplacing held by nothing but its slot."""
    a = np.empty(shape, dtype=object)
    for k, index in enumerate(np.ndindex(shape)):
        a[index] = _fresh_str("v", k)
    a = LAYOUTS[layout](a)
    writeable = a.flags.writeable
    a.flags.writeable = True  # a read-only array's cells are placed, then stay put
    for index in list(np.ndindex(a.shape))[1::2]:
        _place_self_replacing(a, index)
    a.flags.writeable = writeable
    return a


def mutating_list():
    m = Mutator()
    lst = [_fresh_str("v", 0), m, _fresh_str("v", 2), float("nan"), _fresh_str("v", 4)]
    m.target = lst
    return lst


def mutating_frame():
    a = mutating_object_array((6, 2))
    return pd.DataFrame(a, columns=["a", "b"])


def object_array(values, shape=None):
    a = np.empty(len(values), dtype=object)
    a[:] = values
    return a.reshape(shape) if shape else a


# ---- the fixed catalogue -----------------------------------------------------
def _frames():
    yield "frame_empty", lambda: pd.DataFrame()
    yield "frame_mixed", lambda: pd.DataFrame(
        {"f": [1.5, np.nan, 3.0], "s": ["a", "?", None], "i": [1, 2, 3], "b": [True, False, True]})
    yield "frame_dup_columns", lambda: pd.DataFrame([[1, 2], [3, 4]], columns=["a", "a"])
    yield "frame_multiindex_cols", lambda: pd.DataFrame(
        [[1, 2], [3, 4]], columns=pd.MultiIndex.from_tuples([("a", 1), ("a", 2)]))
    yield "frame_nullable", lambda: pd.DataFrame(
        {"i": pd.array([1, None, 3], dtype="Int64"), "s": pd.array(["a", None, "c"], dtype="string")})
    yield "frame_categorical", lambda: pd.DataFrame({"c": pd.Categorical(["a", "b", "a"])})
    yield "frame_dates_tz", lambda: pd.DataFrame({"d": pd.date_range("2020-01-01", periods=3, tz="UTC")})
    yield "frame_int_columns_odd_index", lambda: pd.DataFrame(np.arange(6.0).reshape(3, 2), index=[5, 5, -1])
    yield "frame_mutating", mutating_frame
    yield "series_object", lambda: pd.Series(["a", np.nan, 3, None], index=[3, 2, 1, 0])
    yield "series_empty", lambda: pd.Series([], dtype=float)
    yield "series_unaligned", lambda: pd.Series(_unaligned(np.array([1.5, 2.5, np.nan, 4.0])))


def _arrays():
    mixed = ["a", "?", 1, 2.5, np.nan, None, True, "1.5", "2020-01-01"]
    yield "array_empty_float", lambda: np.array([], dtype=float)
    yield "array_empty_object", lambda: np.array([], dtype=object)
    yield "array_empty_2d", lambda: np.empty((0, 3), dtype=object)
    yield "array_2d_no_columns", lambda: np.empty((3, 0))
    yield "array_0d", lambda: np.array(5.0)
    yield "array_0d_object", lambda: np.array("a", dtype=object)
    yield "array_3d", lambda: np.zeros((2, 2, 2))
    yield "array_mixed_object", lambda: object_array(mixed)
    yield "array_mixed_object_2d", lambda: object_array(mixed[:8], (4, 2))
    yield "array_object_in_object", lambda: object_array([np.arange(3), [1, 2], {"a": 1}, (1,)])
    yield "array_nan_inf", lambda: np.array([np.nan, np.inf, -np.inf, -0.0, 1e308, 5e-324])
    yield "array_float16", lambda: np.array([1.5, np.nan, 65504], dtype=np.float16)
    yield "array_int8", lambda: np.array([-128, 127, 0], dtype=np.int8)
    yield "array_uint64_huge", lambda: np.array([2**64 - 1, 0], dtype=np.uint64)
    yield "array_bool", lambda: np.array([True, False, True])
    yield "array_complex", lambda: np.array([1 + 2j, np.nan])
    yield "array_unicode", lambda: np.array(["a", "?", "", "\u65e5\u672c"])
    yield "array_bytes", lambda: np.array([b"a", b"", b"\xff"])
    yield "array_datetime", lambda: np.array(["2020-01-01", "NaT"], dtype="datetime64[ns]")
    yield "array_timedelta", lambda: np.array([1, 2], dtype="timedelta64[s]")
    yield "array_structured", lambda: np.zeros(3, dtype=[("a", "i4"), ("b", "f8")])
    yield "array_masked", lambda: np.ma.masked_array([1.0, 2.0, 3.0], mask=[0, 1, 0])
    yield "array_object_raising", lambda: object_array([RaisesOnEq(), RaisesOnHash(), RaisesOnStr(), "a"])
    yield "array_mutating", mutating_object_array
    yield "array_mutating_2d", lambda: mutating_object_array((4, 3))
    yield "array_self_replacing", self_replacing_array
    yield "array_self_replacing_2d", lambda: self_replacing_array((4, 3))
    yield "array_self_replacing_masked", lambda: self_replacing_array(layout="masked")
    for layout, make in LAYOUTS.items():
        yield f"array_f8_{layout}", lambda make=make: make(np.array([[1.5, np.nan], [3.0, 4.0], [-1.0, 0.0]]))
        yield f"array_f4_{layout}", lambda make=make: make(np.array([1.5, 2.0, np.nan], dtype=np.float32))
        yield f"array_i8_{layout}", lambda make=make: make(np.array([1, -2, 3], dtype=np.int64))
        yield f"array_obj_{layout}", lambda make=make: make(object_array(["a", "?", "b", np.nan, 1.5, "c"]))
        yield f"array_obj2d_{layout}", lambda make=make: make(object_array(["a", 1, "?", 2.5, None, "b"], (3, 2)))


def _scalars():
    yield "none", lambda: None
    yield "true", lambda: True
    yield "false", lambda: False
    for v in (0, 1, -1, 2**31, 2**63, -(2**63) - 1, 2**64, 10**100, -(10**100)):
        yield f"int_{v if abs(v) < 10**20 else ('huge' if v > 0 else 'neg_huge')}", lambda v=v: int(v)
    for name, v in (("nan", float("nan")), ("inf", math.inf), ("neg_inf", -math.inf), ("neg_zero", -0.0),
                    ("tiny", 5e-324), ("half", 0.5), ("big", 1e308)):
        yield f"float_{name}", lambda v=v: float(v)
    yield "np_nan", lambda: np.nan
    yield "np_float32_nan", lambda: np.float32("nan")
    yield "np_float16", lambda: np.float16(1.5)
    yield "np_int8", lambda: np.int8(-1)
    yield "np_uint64_max", lambda: np.uint64(2**64 - 1)
    yield "np_bool", lambda: np.bool_(True)
    yield "np_datetime_nat", lambda: np.datetime64("NaT")
    yield "pd_na", lambda: pd.NA
    yield "pd_nat", lambda: pd.NaT
    yield "complex", lambda: complex(1, -1)
    yield "decimal_nan", lambda: decimal.Decimal("NaN")
    yield "fraction", lambda: fractions.Fraction(1, 3)
    yield "str_empty", lambda: ""
    yield "str_question", lambda: "?"
    yield "str_nul", lambda: "a\x00b"
    yield "str_surrogate", lambda: "\ud800x"
    yield "str_wide", lambda: "\U0001f600\u65e5"
    yield "str_long", lambda: "ab" * 50_000
    yield "str_number", lambda: " 1e400 "
    yield "str_date", lambda: "2020-02-30"
    yield "bytes", lambda: b"\xff\x00"
    yield "bytearray", lambda: bytearray(b"ab")
    yield "memoryview", lambda: memoryview(b"abc")


def _containers_and_objects():
    yield "list_empty", lambda: []
    yield "list_nested_empty", lambda: [[]]
    yield "list_of_none", lambda: [None]
    yield "list_of_nan", lambda: [float("nan")]
    yield "list_mixed", lambda: ["a", 1, None, float("nan"), (1, 2), b"x"]
    yield "list_ragged", lambda: [[1, 2], [3]]
    yield "list_deep", lambda: _deep_list(200)
    yield "list_self_referencing", _self_list
    yield "list_mutating", mutating_list
    yield "tuple_empty", lambda: ()
    yield "dict_empty", lambda: {}
    yield "dict_odd_keys", lambda: {None: 1, (1, 2): [], float("nan"): "x"}
    yield "set", lambda: {1, "a"}
    yield "frozenset", lambda: frozenset()
    yield "generator", lambda: (i for i in range(3))
    yield "range", lambda: range(3)
    yield "slice", lambda: slice(None, None, -1)
    yield "ellipsis", lambda: Ellipsis
    yield "not_implemented", lambda: NotImplemented
    yield "object", lambda: object()
    yield "type", lambda: int
    yield "builtin_function", lambda: len
    yield "module", lambda: sys
    yield "raises_on_eq", RaisesOnEq
    yield "raises_on_hash", RaisesOnHash
    yield "raises_on_str", RaisesOnStr
    yield "raises_on_everything", RaisesOnEverything
    yield "lying_length", LyingLength
    yield "bad_array_interface", BadArrayInterface
    yield "weird_float", WeirdFloat
    yield "mutator_alone", Mutator


def _deep_list(depth):
    v = [1.0]
    for _ in range(depth):
        v = [v]
    return v


def _self_list():
    lst = [1, 2]
    lst.append(lst)
    return lst


FIXED = dict(list(_scalars()) + list(_containers_and_objects()) + list(_arrays()) + list(_frames()))


# ---- strategies ----------------------------------------------------------------
_element_dtypes = (hnp.boolean_dtypes() | hnp.integer_dtypes(endianness="=") | hnp.unsigned_integer_dtypes()
                   | hnp.floating_dtypes(endianness="?") | hnp.datetime64_dtypes()
                   | hnp.unicode_string_dtypes(max_len=4))
_shapes = hnp.array_shapes(min_dims=0, max_dims=3, min_side=0, max_side=5)
_any_char = st.characters(codec=None, exclude_categories=())
_scalar_values = st.one_of(st.none(), st.booleans(), st.integers(), st.floats(), st.text(_any_char, max_size=8),
                           st.sampled_from(["?", "", "-", "nan", "NaN", "1.5", "1e5", "2020-01-01", "True"]))


@st.composite
def _generated_array(draw):
    if draw(st.booleans()):
        a = draw(hnp.arrays(_element_dtypes, _shapes))
    else:
        shape = draw(hnp.array_shapes(min_dims=1, max_dims=2, min_side=0, max_side=6))
        values = draw(st.lists(_scalar_values, min_size=int(np.prod(shape)), max_size=int(np.prod(shape))))
        a = object_array(values, shape)
    if a.ndim >= 1 and a.size:
        a = LAYOUTS[draw(st.sampled_from(sorted(LAYOUTS)))](a)
    return a


@st.composite
def _generated_frame(draw):
    n = draw(st.integers(0, 5))
    cols = draw(st.lists(st.sampled_from(["f", "i", "o", "s", "b"]), max_size=4))
    data = {}
    for k, kind in enumerate(cols):
        if kind == "f":
            data[f"c{k}"] = draw(st.lists(st.floats(), min_size=n, max_size=n))
        elif kind == "i":
            data[f"c{k}"] = draw(st.lists(st.integers(-(2**63), 2**63 - 1), min_size=n, max_size=n))
        elif kind == "b":
            data[f"c{k}"] = draw(st.lists(st.booleans(), min_size=n, max_size=n))
        else:
            data[f"c{k}"] = pd.Series(draw(st.lists(_scalar_values, min_size=n, max_size=n)), dtype=object)
    return pd.DataFrame(data, index=range(n)) if data else pd.DataFrame(index=range(n))


def hostile_values():
    """Every kind of hostile value, as (name, value)."""
    fixed = st.sampled_from(sorted(FIXED)).map(lambda name: (name, FIXED[name]()))
    generated = st.one_of(
        _scalar_values.map(lambda v: ("drawn_scalar", v)),
        st.lists(_scalar_values, max_size=6).map(lambda v: ("drawn_list", v)),
        _generated_array().map(lambda v: ("drawn_array", v)),
        _generated_frame().map(lambda v: ("drawn_frame", v)),
    )
    return st.one_of(fixed, fixed, generated)
