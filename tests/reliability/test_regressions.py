"""Faults the reliability suite found, each pinned by its smallest case. The
unaligned reads answer correctly on x86-64 either way: `make sanitize` is
where their undefined behaviour fails."""
import os

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.dravina.transforms import forge_funcs
from quarvel_libs.utils import array_kit

from hostile import LAYOUTS

unaligned = LAYOUTS["unaligned"]


def object_column(values):
    col = np.empty(len(values), dtype=object)
    col[:] = values
    return col


def test_unaligned_object_column_reads_its_slots():
    # A field of a packed record: every slot sits one byte off its alignment.
    rec = np.zeros(4, dtype=np.dtype([("pad", "u1"), ("o", "O")], align=False))
    col = rec["o"]
    col[:] = ["a", "?", "b", np.nan]
    assert not col.flags.aligned
    np.testing.assert_array_equal(array_kit.numpy_isin(col, ["?"]), [False, True, False, False])


COLUMNS = {
    "objects": lambda: object_column(["a", "?", "b", np.nan, 1.5, "a"]),
    "floats": lambda: np.array([1.5, np.nan, 3.0, 1.5, -0.0, 2.0]),
    "float32": lambda: np.array([1.5, np.nan, 3.0, 1.5], dtype=np.float32),
    "ints": lambda: np.array([3, -1, 3, 7], dtype=np.int64),
    "texts": lambda: np.array(["1", "2.5", "x", "1"]),
}


@pytest.mark.parametrize("kernel", [
    lambda X: array_kit.numpy_isin(X, ["?", 1.5, "1"]),
    lambda X: array_kit.numpy_compute_missing_indicator(X, ["?", ""]),
    lambda X: array_kit.get_unique_values(X),
    lambda X: array_kit.numpy_whatis(X),
    lambda X: array_kit.numpy_isintstr(X),
    lambda X: array_kit.numpy_floatstr2float(X),
    lambda X: array_kit.get_constant_column_indices_missingvalues(X.reshape(-1, 1)),
], ids=["isin", "missing_indicator", "unique", "whatis", "isintstr", "floatstr2float", "constant_columns"])
@pytest.mark.parametrize("column", sorted(COLUMNS))
def test_unaligned_columns_answer_as_aligned_ones(kernel, column):
    aligned = COLUMNS[column]()
    assert repr(outcome(kernel, unaligned(aligned))) == repr(outcome(kernel, aligned))


def test_hash_pair_reads_unaligned_number_columns():
    a, b = np.array([1.5, 2.0, np.nan]), np.array([3, 4, 5])
    expected = forge_funcs.hash_pair(pd.Series(a), pd.Series(b))
    got = forge_funcs.hash_pair(pd.Series(unaligned(a)), pd.Series(unaligned(b)))
    pd.testing.assert_series_equal(pd.Series(got), pd.Series(expected))


def outcome(kernel, X):
    try:
        return kernel(X)
    except Exception as e:  # the same error for both layouts is the same answer
        return type(e).__name__


@pytest.mark.parametrize("order", ["<", ">"])
@pytest.mark.parametrize("dtype", ["f2", "f4", "f8"])
def test_whatis_types_floats_in_either_byte_order(dtype, order):
    X = np.array([1.5, 2.0], dtype=order + dtype)
    assert array_kit.numpy_whatis(X) == array_kit.numpy_whatis(np.array([1.5, 2.0]))


@pytest.mark.parametrize("order", ["<", ">"])
def test_convert_float32_narrows_float64_in_either_byte_order(order):
    out = array_kit.convert_float32(np.array([1.5, 2.0], dtype=order + "f8"))
    assert out.dtype.kind == "f" and out.dtype.itemsize == 4
    np.testing.assert_array_equal(out, [1.5, 2.0])


@pytest.mark.parametrize("check, values, name", [
    ("is_epoch", [1_600_000_000, 1_600_000_100], "t__dt"),
    ("is_distance", [1.5, 2.5], "distance"),
    ("is_longitude", [10.5, 20.5], "lon"),
])
def test_column_checks_read_the_dtype_in_either_byte_order(check, values, name):
    from quarvel_libs.utils import column_checks
    native = pd.Series(np.array(values), name=name)
    big = pd.Series(native.to_numpy().astype(native.dtype.newbyteorder(">")), name=name)
    assert str(big.dtype).startswith(">")
    assert getattr(column_checks, check)(big) == getattr(column_checks, check)(native)


def test_engine_frame_kit_sees_big_endian_columns_as_numeric():
    from quarvel_libs.dravina.transforms.forge_core import FrameKit
    big = np.array([[1.0, 2.0], [3.0, 4.0]], dtype=">f8")
    assert FrameKit.all_feats_numeric(big) == FrameKit.all_feats_numeric(big.astype("f8")) == True  # noqa: E712


# A cell whose __hash__ stores into its own slot freed itself while the dict
# still used it: the call crashed. Run apart, so that a crash names its case.
SELF_REPLACING_CALLS = {
    "get_label_map": "StringLabeler.get_label_map(self_replacing_array((64,)))",
    "get_labels": "StringLabeler.get_labels(self_replacing_array((64,)), {7: 0, 'v0': 1})",
}


@pytest.mark.parametrize("call", sorted(SELF_REPLACING_CALLS))
def test_label_maps_hold_cells_that_replace_themselves(call):
    import subprocess
    import sys
    from pathlib import Path

    script = ("from hostile import self_replacing_array\n"
              "from quarvel_libs.dravina.transforms.forge_addons import StringLabeler\n"
              f"for _ in range(50):\n    {SELF_REPLACING_CALLS[call]}\n")
    here = Path(__file__).parent
    # the caller's environment kept: a sanitizer run preloads its runtime through it
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([str(here)] + [p for p in sys.path if p]),
               PYTHONFAULTHANDLER="1")
    proc = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)
    assert proc.returncode == 0, proc.stderr[-3000:]


def _object_grid(values, shape):
    a = np.empty(len(values), dtype=object)
    a[:] = values
    return a.reshape(shape)


def _forced_general(monkeypatch, name):
    """The module's own function under `name` rebound to a wrapper: its
    native stand-ins no longer recognise it and take the general steps."""
    own = getattr(array_kit, name)
    monkeypatch.setattr(array_kit, name, lambda *a, **k: own(*a, **k))


SUBCLASSES = {
    "masked": lambda a: np.ma.masked_array(a, mask=np.arange(a.size).reshape(a.shape) % 4 == 1),
    "matrix": np.asmatrix,
}


@pytest.mark.filterwarnings("ignore::PendingDeprecationWarning")  # np.matrix
@pytest.mark.parametrize("subclass", sorted(SUBCLASSES))
def test_replace_values_leaves_array_subclasses_to_the_general_steps(monkeypatch, subclass):
    X = SUBCLASSES[subclass](_object_grid(["a", "?", 1.5, "b", None, "?"], (3, 2)))
    fast = outcome(lambda X: array_kit.numpy_replace_values(X, "M", ["?"]), X.copy())
    _forced_general(monkeypatch, "numpy_putmask")
    general = outcome(lambda X: array_kit.numpy_replace_values(X, "M", ["?"]), X.copy())
    assert isinstance(general, str)  # the general steps raise on these
    assert fast == general


def test_floatstr2float_of_a_masked_column_is_masked_as_in_the_general_steps(monkeypatch):
    column = np.ma.masked_array(object_column(["1.5", "?", "x", "2", 3]), mask=[0, 0, 0, 1, 0])
    with np.errstate(all="ignore"), pytest.warns(UserWarning, match="masked element"):
        fast = array_kit.numpy_floatstr2float(column.copy(), ["?"])
        _forced_general(monkeypatch, "isfloat")
        general = array_kit.numpy_floatstr2float(column.copy(), ["?"])
    assert type(fast) is type(general) is np.ma.MaskedArray
    np.testing.assert_array_equal(fast.mask, general.mask)
    np.testing.assert_array_equal(fast.data, general.data)
