"""The same values laid out differently in memory (strided, reversed, Fortran,
big-endian, unaligned, read-only) give the same answer as a contiguous
array, from every function and method that takes an array; an ndarray
subclass (masked, matrix) gives what the general steps give for it."""
import contextlib
import importlib
import math
import re
import time
import types
import warnings

import numpy as np
import pandas as pd
import pytest

import surface
from hostile import LAYOUTS, SUBCLASS_LAYOUTS

MODULES = surface.extension_modules()

# (module, qualname, slot, dtype, layout): why the answer differs. A fault of
# ours stays listed only until mended (the test then asks to drop its row);
# rows marked LIBRARY are a library's own behaviour and may come and go.
LIBRARY = "library: "
KNOWN_DIFFERENCES = {
    ("quarvel_libs.transformers.exportable", "OptStandardScaler.transform", "X", dtype, layout):
        LIBRARY + "scikit-learn's check_array keeps float32/float16 only in native byte order"
    for dtype in ("<f4", "<f2") for layout in ("big_endian", "unaligned_big_endian")
}

# pandas and xgboost refuse some byte orders and float16 in their own code
# ("Big-endian buffer not supported on little-endian compiler", float16
# indexes): an error raised inside those libraries on a big-endian input, on
# either side of the comparison, is their behaviour, not ours.
REFUSING_LIBRARIES = re.compile(r"(^|/)(pandas|xgboost)/")
BYTE_ORDER_LAYOUTS = ("big_endian", "unaligned_big_endian")


def library_refusal(result):
    return isinstance(result, tuple) and result[:1] == ("raises",) and result[2] == "library"


def raised_by_library(exc):
    tb = exc.__traceback__
    last = None
    while tb is not None:
        last = tb.tb_frame.f_code.co_filename
        tb = tb.tb_next
    return last is not None and REFUSING_LIBRARIES.search(last) is not None


def canon(v):
    """A comparable form of a result: values, shapes and dtype kinds, not
    byte order, strides or identity; NaN equals NaN."""
    if isinstance(v, np.ndarray):
        return (type(v).__name__, v.shape, v.dtype.kind, v.dtype.itemsize, canon(v.tolist()))
    if isinstance(v, pd.DataFrame):
        return ("frame", canon(list(v.columns)), canon([str(d) for d in v.dtypes]), canon(v.to_numpy(object)))
    if isinstance(v, pd.Series):
        return ("series", canon(list(v.index)), str(v.dtype), canon(v.to_numpy(object)))
    if isinstance(v, np.generic):
        return ("scalar", v.dtype.kind, canon(v.item()))
    if isinstance(v, float):
        return "NaN" if math.isnan(v) else v
    if isinstance(v, (list, tuple)):
        return (type(v).__name__, [canon(x) for x in v])
    if isinstance(v, dict):
        return ("dict", [(canon(k), canon(x)) for k, x in v.items()])
    if isinstance(v, (str, bytes, int, bool, type(None))):
        return v
    return ("object", type(v).__qualname__)


def outcome(call):
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            return canon(call())
    except Exception as e:
        if "read-only" in str(e):
            return ("raises", type(e).__name__, "read-only")
        return ("raises", type(e).__name__, "library" if raised_by_library(e) else "")


def samples(base):
    """The baseline array, the other samples of its rank, and the float32 and
    float16 twins of the float ones."""
    others = {1: [surface.num1, surface.obj1, surface.int1], 2: [surface.num2, surface.obj2]}.get(base.ndim, [])
    seen = set()
    for a in [base] + [make() for make in others]:
        for v in [a] + ([a.astype(np.float32), a.astype(np.float16)] if a.dtype.kind == "f" else []):
            if v.dtype.str not in seen:
                seen.add(v.dtype.str)
                yield v


def array_slots(target):
    for name, factory in (target.baseline or {}).items():
        value = factory()
        if isinstance(value, np.ndarray) and value.ndim >= 1:
            yield name, value


class _Forwarding:
    """Calls through to another callable: the same answers, but not the object
    the module bound at load, so the native stand-ins for it decline."""

    def __init__(self, target):
        self._target = target

    def __call__(self, *args, **kwargs):
        return self._target(*args, **kwargs)

    def __getattr__(self, name):
        return getattr(self._target, name)


def _forwarding(value):
    if isinstance(value, types.ModuleType):
        proxy = types.ModuleType(value.__name__)
        proxy.__getattr__ = lambda name: _forwarding(getattr(value, name))
        return proxy
    return _Forwarding(value) if callable(value) and not isinstance(value, type) else value


@contextlib.contextmanager
def general_path(modname):
    """The module's functions and library names (np, pd, ...) rebound to
    forwarding stand-ins while the block runs."""
    module = importlib.import_module(modname)
    saved = {name: value for name, value in vars(module).items()
             if not name.startswith("__") and (isinstance(value, types.ModuleType)
                                              or (callable(value) and not isinstance(value, type)))}
    try:
        for name, value in saved.items():
            setattr(module, name, _forwarding(value))
        yield
    finally:
        for name, value in saved.items():
            setattr(module, name, value)


# A call slower than this is a model fit, whose array work is the libraries'
# own; the differential is for our kernels and must stay quick.
SLOW_CALL_SECONDS = 0.05


def differences(target):
    found = {}
    for slot, base in array_slots(target):
        for values in samples(base):
            started = time.process_time()  # CPU time: load must not change what is compared
            reference = outcome(lambda: target.call({slot: values.copy()}))
            if time.process_time() - started > SLOW_CALL_SECONDS:
                return found
            if reference != outcome(lambda: target.call({slot: values.copy()})):
                break  # not deterministic: nothing to compare
            for layout, make in LAYOUTS.items():
                got = outcome(lambda: target.call({slot: make(values)}))
                expected = reference
                if layout in SUBCLASS_LAYOUTS:
                    with general_path(target.module):
                        expected = outcome(lambda: target.call({slot: make(values)}))
                if layout in BYTE_ORDER_LAYOUTS and (library_refusal(reference) or library_refusal(got)):
                    continue
                if layout == "read_only" and isinstance(got, tuple) and got[-1:] == ("read-only",):
                    continue  # writes into its input, as it says: a read-only one is refused
                if got != expected:
                    found[(target.module, target.qualname, slot, values.dtype.str, layout)] = (expected, got)
    return found


@pytest.mark.parametrize("modname", MODULES)
def test_every_layout_gives_the_contiguous_answer(modname):
    _, probed = surface.prepared_targets(modname)
    found = {}
    for target in probed:
        found.update(differences(target))
    known = {k: v for k, v in KNOWN_DIFFERENCES.items() if k[0] == modname}
    unexpected = {k: v for k, v in found.items() if k not in known}
    assert not unexpected, "\n".join(f"{k}: {str(ref)[:200]} != {str(got)[:200]}" for k, (ref, got) in unexpected.items())
    mended = sorted(k for k, why in known.items() if k not in found and not why.startswith(LIBRARY))
    assert not mended, f"mended, drop from KNOWN_DIFFERENCES: {mended}"


def test_word_vectors_in_every_layout_give_the_contiguous_features():
    """gensim's vector table is read natively: any memory layout of it (an
    unaligned one included) gives what the contiguous table gives. A subclass
    of ndarray is not read natively at all."""
    import copy

    from quarvel_libs.transformers.prose_features import Word2VecTransformer

    words = ["alpha", "beta", "gamma", "delta", "caf\u00e9"]
    rng = np.random.default_rng(0)
    cells = np.array([" ".join(rng.choice(words, 5)) for _ in range(60)] + ["", "unknown alpha"], dtype=object)
    fitted = Word2VecTransformer(output_dim=3, min_count=1, text_columns=[0]).fit(cells[:, None])
    table = fitted.w2v_models[0].wv.vectors
    expected = copy.deepcopy(fitted).generate_feature(0, cells)
    for dtype in (np.float32, np.float64):
        for layout, make in LAYOUTS.items():
            if layout in SUBCLASS_LAYOUTS:
                continue
            t = copy.deepcopy(fitted)
            t.w2v_models[0].wv.vectors = make(table.astype(dtype))
            got = t.generate_feature(0, cells)
            np.testing.assert_array_equal(got, expected, err_msg=f"{dtype.__name__} {layout}")
