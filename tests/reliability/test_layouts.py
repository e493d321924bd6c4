"""The same values laid out differently in memory (strided, reversed, Fortran,
big-endian, unaligned, read-only) give the same answer as a contiguous
array, from every function and method that takes an array."""
import math
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import surface
from hostile import LAYOUTS

MODULES = surface.extension_modules()

# (module, qualname, slot, dtype, layout): why the answer differs. Faults of
# ours stay listed only until mended (the test then asks to drop the row);
# rows marked LIBRARY are pandas' or numpy's own behaviour and may come and go.
LIBRARY = "library: "
_PANDAS_F2 = LIBRARY + "pandas refuses a native float16 index but converts a big-endian one"
KNOWN_DIFFERENCES = {
    ("quarvel_libs.dravina.transforms.forge_addons", f"{cls}.{method}", "x", "<f2", layout): _PANDAS_F2
    for cls, method in [("Frequency", "get_hsh"), ("GroupByMean", "get_val"), ("GroupByStd", "get_val"),
                        ("GroupByMedian", "get_val"), ("GroupByMin", "get_val"), ("GroupByMax", "get_val")]
    for layout in ("big_endian", "unaligned_big_endian")
}
KNOWN_DIFFERENCES.update({
    ("quarvel_libs.estimators.xgboost", f"XGBClassifier.{method}", "X", "<f2", layout):
        LIBRARY + "xgboost takes native float16 but refuses big-endian float16"
    for method in ("fit", "predict") for layout in ("big_endian", "unaligned_big_endian")
})


def canon(v):
    """A comparable form of a result: values, shapes and dtype kinds, not
    byte order, strides or identity; NaN equals NaN."""
    if isinstance(v, np.ndarray):
        return ("ndarray", v.shape, v.dtype.kind, v.dtype.itemsize, canon(v.tolist()))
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
        return ("raises", type(e).__name__)


def dtype_variants(a):
    """The baseline array and, for a float array, its float32 and float16 twins."""
    yield a
    if a.dtype.kind == "f":
        yield a.astype(np.float32)
        yield a.astype(np.float16)


def array_slots(target):
    for name, factory in (target.baseline or {}).items():
        value = factory()
        if isinstance(value, np.ndarray) and value.ndim >= 1:
            yield name, value


# A call slower than this is a model fit, whose array work is the libraries'
# own; the differential is for our kernels and must stay quick.
SLOW_CALL_SECONDS = 0.05


def differences(target):
    found = {}
    for slot, base in array_slots(target):
        for values in dtype_variants(base):
            started = time.perf_counter()
            reference = outcome(lambda: target.call({slot: values.copy()}))
            if time.perf_counter() - started > SLOW_CALL_SECONDS:
                return found
            if reference != outcome(lambda: target.call({slot: values.copy()})):
                break  # not deterministic: nothing to compare
            for layout, make in LAYOUTS.items():
                got = outcome(lambda: target.call({slot: make(values)}))
                if got != reference:
                    found[(target.module, target.qualname, slot, values.dtype.str, layout)] = (reference, got)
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
