"""The differential tests' shared parts: turning a native fast path off (the
general path), recording everything a call gives (value, exception, warnings,
the package's log records, what it left in its arguments), comparing two
such records bit for bit, and the strategies that draw inputs reaching the
fast paths.

Inputs are drawn as recipes and built afresh for each call: a self-mutating
cell changes the array it sits in, and the second call must not see what the
first left behind.
"""
import contextlib
import logging
import math
import re
import struct
import types
import warnings
from dataclasses import dataclass, field

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, Phase, seed, settings
from hypothesis import strategies as st

import hostile
import profiles

_PROFILE_NAME = profiles.selected()
PROFILE = profiles.PROFILES[_PROFILE_NAME]


def fuzz(test):
    """The profile's example count; a fixed draw in the short profile, the
    profile's seed in the long one. The short profile reports a failing case
    as drawn (no shrinking), so that a known fault costs no time."""
    short = _PROFILE_NAME == "short"
    phases = [Phase.explicit, Phase.reuse, Phase.generate] if short else list(Phase)
    test = settings(max_examples=PROFILE.differential_examples, derandomize=short, deadline=None, database=None,
                    phases=phases, report_multiple_bugs=not short, print_blob=True,
                    suppress_health_check=list(HealthCheck))(test)
    return test if _PROFILE_NAME == "short" else seed(PROFILE.seed)(test)


# ---- the general path ----------------------------------------------------------
class _Proxy(types.ModuleType):
    """A module that forwards every name to the real one: bound in place of
    the module, every "module.name" a fast path stands in for counts as
    rebound, while the general steps still reach the same functions."""

    def __init__(self, real):
        super().__init__(getattr(real, "__name__", "proxy"))
        object.__setattr__(self, "_real", real)

    def __getattr__(self, name):
        return getattr(object.__getattribute__(self, "_real"), name)


def _wrapper(fn):
    def general(*args, **kwargs):
        return fn(*args, **kwargs)

    return general


def _rebind_class_attribute(mp, cls, name):
    raw = cls.__dict__[name]
    if isinstance(raw, staticmethod):
        mp.setattr(cls, name, staticmethod(_wrapper(raw.__func__)))
    elif isinstance(raw, classmethod):
        mp.setattr(cls, name, classmethod(_wrapper(raw.__func__)))
    else:
        mp.setattr(cls, name, _wrapper(raw))


@contextlib.contextmanager
def general_path(module, *names):
    """Rebinds each name of `module` (a function, "Class.fn", or a module:
    "np", "np.unique") to an equivalent wrapper or forwarding module, so that every fast path standing in for it
    declines and the general steps run."""
    mp = pytest.MonkeyPatch()
    try:
        for name in names:
            owner, _, attr = name.partition(".")
            held = getattr(module, owner)
            if isinstance(held, types.ModuleType):
                mp.setattr(module, owner, _Proxy(held))
            elif attr:
                _rebind_class_attribute(mp, held, attr)
            else:
                mp.setattr(module, owner, _wrapper(held))
        yield
    finally:
        mp.undo()


class Switch:
    """A general path chosen while the call is built (a subclass swapped in):
    `switch.on` holds inside `with switch():`, which also rebinds `names` of
    `module` when given."""

    def __init__(self, module=None, *names):
        self.on, self.module, self.names = False, module, names

    @contextlib.contextmanager
    def __call__(self):
        self.on = True
        try:
            if self.module is None:
                yield
            else:
                with general_path(self.module, *self.names):
                    yield
        finally:
            self.on = False


# ---- one call, recorded ----------------------------------------------------------
_ADDRESS = re.compile(r"0x[0-9a-fA-F]+")
_UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")


@dataclass
class Outcome:
    value: object = None
    error: tuple = None  # (type, message)
    warnings: list = field(default_factory=list)  # [(category, message)]
    records: list = field(default_factory=list)  # [(level, message)] of "quarvel_libs"
    after: object = None  # what the call left in its arguments, when asked for


class _Records(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.seen = []

    def emit(self, record):
        self.seen.append((record.levelno, _ADDRESS.sub("0x?", record.getMessage())))


def outcome(call, after=None):
    """Runs call(); `after()`, when given, reads back the state the call may
    have changed (its argument, a fitted object)."""
    logger = logging.getLogger("quarvel_libs")
    handler, level = _Records(), logger.level
    logger.addHandler(handler)
    logger.setLevel(logging.DEBUG)
    out = Outcome()
    try:
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                out.value = call()
            except Exception as e:  # noqa: BLE001 - the exception is part of the answer
                out.error = (type(e), _ADDRESS.sub("0x?", str(e)))
        out.warnings = [(w.category, _ADDRESS.sub("0x?", str(w.message))) for w in caught]
    finally:
        logger.removeHandler(handler)
        logger.setLevel(level)
    out.records = handler.seen
    if after is not None:
        out.after = after()
    return out


def compare(make_call, general):
    """make_call() -> call, or (call, reader of what it changed), built on
    fresh inputs; the fast run and the general run (inside `general()`, a
    context manager) must agree in everything."""
    def run():
        made = make_call()
        return outcome(*made) if isinstance(made, tuple) else outcome(made)

    fast = run()
    with general():
        slow = run()
    assert_same_outcome(fast, slow)
    return fast, slow


def on(recipe, subclasses, fn):
    """A make_call for compare(): fn(array) on a fresh array of the recipe,
    the array read back afterwards (some calls write into their argument)."""
    def make():
        a = from_recipe(recipe, subclasses)
        return (lambda: fn(a)), (lambda: a)

    return make


def assert_same_outcome(fast, slow):
    assert fast.error == slow.error, f"fast raised {fast.error}, general {slow.error}"
    assert fast.warnings == slow.warnings, f"fast warned {fast.warnings}, general {slow.warnings}"
    assert fast.records == slow.records, f"fast logged {fast.records}, general {slow.records}"
    assert_same(fast.value, slow.value, "value")
    assert_same(fast.after, slow.after, "after")


# ---- bit-for-bit comparison --------------------------------------------------------
def _float_bits(v):
    return struct.pack("<d", float(v))


def assert_same(a, b, where="", _depth=0):
    """a and b are the same answer: types, dtypes, shapes, memory order and
    every bit (NaN payloads, signed zeros); object cells one by one."""
    assert type(a) is type(b), f"{where}: {type(a).__name__} != {type(b).__name__}"
    if _depth > 12:
        return
    d = _depth + 1
    if isinstance(a, np.ma.MaskedArray):
        assert_same(np.ma.getmaskarray(a), np.ma.getmaskarray(b), where + ".mask", d)
        assert_same(a.data, b.data, where + ".data", d)
    elif isinstance(a, np.ndarray):
        assert a.dtype == b.dtype and a.dtype.str == b.dtype.str, f"{where}: dtype {a.dtype.str} != {b.dtype.str}"
        assert a.shape == b.shape, f"{where}: shape {a.shape} != {b.shape}"
        assert (a.flags.c_contiguous, a.flags.f_contiguous) == (b.flags.c_contiguous, b.flags.f_contiguous) or \
            a.ndim < 2 or 1 in a.shape, f"{where}: memory order differs"
        if a.dtype.hasobject:
            for i, (x, y) in enumerate(zip(a.reshape(-1), b.reshape(-1))):
                assert_same(x, y, f"{where}[{i}]", d)
        else:
            assert np.ascontiguousarray(a).tobytes() == np.ascontiguousarray(b).tobytes(), \
                f"{where}: bits differ\n{a!r}\n{b!r}"
    elif isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b, check_exact=True, check_flags=True)
        assert_same(list(a.columns), list(b.columns), where + ".columns", d)
        assert_same([str(t) for t in a.dtypes], [str(t) for t in b.dtypes], where + ".dtypes", d)
        for j in range(a.shape[1]):
            assert_same(a.iloc[:, j].to_numpy(), b.iloc[:, j].to_numpy(), f"{where}[:, {j}]", d)
    elif isinstance(a, pd.Series):
        pd.testing.assert_series_equal(a, b, check_exact=True, check_flags=True)
        assert_same(a.to_numpy(), b.to_numpy(), where + ".values", d)
    elif isinstance(a, pd.Index):
        pd.testing.assert_index_equal(a, b, exact=True, check_exact=True)
    elif isinstance(a, float):
        assert _float_bits(a) == _float_bits(b), f"{where}: {a!r} != {b!r}"
    elif isinstance(a, np.generic):
        assert a.dtype.str == b.dtype.str, f"{where}: {a!r} != {b!r}"
        assert np.asarray(a).tobytes() == np.asarray(b).tobytes(), f"{where}: {a!r} != {b!r}"
    elif isinstance(a, str):
        # Fresh identities (uuid4 names) differ between any two objects.
        assert _UUID.sub("<uuid>", a) == _UUID.sub("<uuid>", b), f"{where}: {a!r} != {b!r}"
    elif isinstance(a, (bytes, int, bool, type(None), complex, type)):
        assert a == b, f"{where}: {a!r} != {b!r}"
    elif isinstance(a, (list, tuple)):
        assert len(a) == len(b), f"{where}: length {len(a)} != {len(b)}"
        for i, (x, y) in enumerate(zip(a, b)):
            assert_same(x, y, f"{where}[{i}]", d)
    elif isinstance(a, dict):
        # In order: keys of the two runs are equal, not always the same objects.
        assert_same(list(a), list(b), where + ".keys", d)
        for i, (x, y) in enumerate(zip(a.values(), b.values())):
            assert_same(x, y, f"{where}.values[{i}]", d)
    elif isinstance(a, (set, frozenset)):
        assert a == b, f"{where}: {a!r} != {b!r}"
    elif hasattr(a, "__dict__") and not isinstance(a, (types.FunctionType, types.ModuleType)):
        assert_same(state_of(a), state_of(b), where + ".__dict__", d)
    else:
        assert _ADDRESS.sub("", repr(a)) == _ADDRESS.sub("", repr(b)), f"{where}: {a!r} != {b!r}"


def state_of(obj):
    """An object's attributes, without the ones that differ between any two
    objects (their identity)."""
    return {k: v for k, v in vars(obj).items() if k not in ("uid", "_uid")}


# ---- layouts --------------------------------------------------------------------------
def _masked(a):
    mask = np.zeros(a.shape, dtype=bool)
    mask.reshape(-1)[::3] = True
    return np.ma.masked_array(a.copy(), mask=mask)


def _matrix(a):
    if a.ndim != 2:
        return a.copy()
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", PendingDeprecationWarning)
        return np.asmatrix(a.copy())


# hostile's layouts, and the subclass views a fast path must decline; a
# layout counts as plain when what it makes is exactly an ndarray.
LAYOUTS = {"masked": _masked, "matrix": _matrix, **hostile.LAYOUTS}
_PROBE = np.arange(6.0).reshape(3, 2)
PLAIN_LAYOUTS = sorted(k for k, make in LAYOUTS.items() if type(make(_PROBE)) is np.ndarray)
SUBCLASS_LAYOUTS = sorted(set(LAYOUTS) - set(PLAIN_LAYOUTS))


def layouts():
    return st.sampled_from(PLAIN_LAYOUTS)


def views(subclass_fault=None, plain_fault=None):
    """Parametrizes a test over `subclasses`: the drawn plain layouts, then
    the same cells as subclass views (masked, matrix; see from_recipe), which
    a fast path must hand to the general steps. A known fault marks its run
    as expected to fail."""
    def marks(reason):
        return [pytest.mark.xfail(reason=reason, strict=False)] if reason else []

    return pytest.mark.parametrize("subclasses", [pytest.param(False, id="plain", marks=marks(plain_fault)),
                                                  pytest.param(True, id="subclass", marks=marks(subclass_fault))])


# ---- cells ----------------------------------------------------------------------------
class _Mutate:
    def __repr__(self):
        return "MUTATE"


MUTATE = _Mutate()  # a recipe's self-mutating cell: replaced by a hostile.Mutator aimed at the array

SPECIAL_FLOATS = [0.0, -0.0, math.nan, -math.nan, math.inf, -math.inf, 1e308, -1e308, 5e-324, 1.5, 2.0, -1.0,
                  0.1, 1e16, 2.0 ** 53 + 1]


def floats(special=True):
    """Every float, with the ones that tell paths apart drawn often."""
    drawn = st.floats(allow_nan=True, allow_infinity=True) | st.integers(-5, 5).map(float)
    return st.one_of(st.sampled_from(SPECIAL_FLOATS), drawn) if special else drawn


LABELS = ["a", "b", "c", "a b", "é", "", "0", "1.5", "?", "nan", "NaN", "-1", "2020-01-02", " 3 "]


def labels():
    """Few texts, so that ties and repeats are frequent."""
    return st.sampled_from(LABELS) | st.text(st.characters(codec="utf-8"), max_size=3)


def cells(kinds="sifnmbxz", mutate=True):
    """Object cells: s texts, i ints, f floats, n None/NaN markers, m numpy
    scalars, b bools, x an odd object, z a self-mutating cell."""
    parts = []
    if "s" in kinds:
        parts += [labels(), labels()]
    if "i" in kinds:
        parts.append(st.integers(-3, 3) | st.integers(-(2 ** 70), 2 ** 70))
    if "f" in kinds:
        parts.append(floats())
    if "n" in kinds:
        parts.append(st.sampled_from([None, np.nan, "?", pd.NaT]))
    if "m" in kinds:
        parts.append(st.sampled_from([np.float64(1.5), np.float64("nan"), np.float32(2.0), np.int64(3),
                                      np.str_("a"), np.bool_(True), np.float64(-0.0)]))
    if "b" in kinds:
        parts.append(st.booleans())
    if "x" in kinds:
        parts.append(st.sampled_from([(1,), b"a", 1 + 2j]))
    drawn = st.one_of(parts)
    if "z" in kinds and mutate:
        # One cell in ten: a cell that rewrites its array spoils the rest of the draw.
        return st.integers(0, 9).flatmap(lambda k: st.just(MUTATE) if k == 0 else drawn)
    return drawn


def build(values, shape, layout="contiguous", dtype=object):
    """A fresh array of `values` in `shape` and `layout`; MUTATE cells become
    Mutators aimed at the array handed out."""
    a = np.empty(len(values), dtype=object)
    mutators = []
    for i, v in enumerate(values):
        if v is MUTATE:
            v = hostile.Mutator()
            mutators.append(v)
        a[i] = v
    a = a.reshape(shape)
    if dtype is not object:
        with np.errstate(all="ignore"):  # float16 overflows to inf, as meant
            a = a.astype(dtype)
    out = LAYOUTS[layout](a)
    for m in mutators:
        m.target = out
    return out


@st.composite
def array_recipe(draw, cell_strategy, min_rows=0, max_rows=8, ndim=(1, 2), max_cols=4, dtype=object):
    """(values, shape, layout, dtype): a recipe for build()."""
    nd = draw(st.sampled_from(ndim))
    rows = draw(st.integers(min_rows, max_rows))
    shape = (rows,) if nd == 1 else (rows, draw(st.integers(1, max_cols)))
    values = draw(st.lists(cell_strategy, min_size=int(np.prod(shape)), max_size=int(np.prod(shape))))
    return values, shape, draw(layouts()), dtype


def from_recipe(recipe, subclasses=False):
    """The recipe's array; with `subclasses`, a subclass view of the same
    cells instead (chosen by the drawn layout, masked for one dimension)."""
    values, shape, layout, dtype = recipe
    if subclasses:
        pick = PLAIN_LAYOUTS.index(layout) if layout in PLAIN_LAYOUTS else 0
        layout = SUBCLASS_LAYOUTS[pick % len(SUBCLASS_LAYOUTS)] if len(shape) == 2 else "masked"
    return build(values, shape, layout, dtype)


def numeric_recipe(dtypes=("f8", "f4", "f2", "i8", "i4", "u1", "b1"), **kw):
    """A numeric array recipe: the dtype drawn, floats with their specials."""
    @st.composite
    def draw_it(draw):
        dt = np.dtype(draw(st.sampled_from(dtypes)))
        cell = floats() if dt.kind == "f" else st.integers(-3, 3) if dt.kind in "iu" else st.booleans()
        values, shape, layout, _ = draw(array_recipe(cell, **kw))
        if dt.kind == "u":
            values = [abs(v) for v in values]
        return values, shape, layout, dt

    return draw_it()
