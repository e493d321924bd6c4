import pickle

import numpy as np
import pytest
from sklearn.base import clone

import quarvel_libs.transformers.exportable as ex

X = np.array([[1, 2, 3], [4, 5, 6]])


def reverse(v):
    return v[::-1]


# ---- NumpyApplyAlongAxis ---------------------------------------------------

def test_apply_attributes_and_reported_parameters():
    a = ex.NumpyApplyAlongAxis(np.sum)
    assert list(vars(a)) == ["func1d", "axis", "index_list", "args", "kwargs"]
    assert (a.axis, a.index_list, a.args, a.kwargs) == (0, [], (), {})
    mine = [2]
    b = ex.NumpyApplyAlongAxis(np.sum, 1, mine, 7, scale=2)
    assert b.index_list is mine and b.args == (7,) and b.kwargs == {"scale": 2}
    # The extra arguments stay aside: printing, cloning and grid search see three parameters.
    assert b.get_params() == {"func1d": np.sum, "axis": 1, "index_list": [2]}
    assert repr(b).startswith("NumpyApplyAlongAxis(")
    twin = clone(b)
    assert twin.get_params() == b.get_params() and twin.args == ()
    assert pickle.loads(pickle.dumps(b)).kwargs == {"scale": 2}
    with pytest.raises(TypeError):
        ex.NumpyApplyAlongAxis()


@pytest.mark.parametrize("axis, index_list, func, expected", [
    (0, [2, 0], np.sum, [9, 5]),
    (1, [1], np.sum, [15]),
    (0, [0, 1], reverse, [[4, 5], [1, 2]]),
    (1, [0], reverse, [[3, 2, 1]]),
    (0, [0, 0], np.max, [4, 4]),
])
def test_apply_selected_slices(axis, index_list, func, expected):
    np.testing.assert_array_equal(ex.NumpyApplyAlongAxis(func, axis, index_list).transform(X), expected)


def test_apply_without_index_list_returns_input_and_never_calls():
    calls = []
    a = ex.NumpyApplyAlongAxis(lambda v: calls.append(v))
    assert a.fit(X) is a and a.transform(X) is X and calls == []


@pytest.mark.parametrize("axis, index_list, error", [
    (2, [0], ValueError), ("0", [0], ValueError), (0, [3], IndexError), (0, np.array([0, 1]), ValueError),
])
def test_apply_errors(axis, index_list, error):
    with pytest.raises(error) as info:
        ex.NumpyApplyAlongAxis(np.sum, axis, index_list).transform(X)
    if axis in (2, "0"):
        assert str(info.value) == "axis must be 0 or 1"


def test_apply_messages_are_untimed_and_measure_the_result(switches, debug_records):
    switches("debug", "debug_timings")
    a = ex.NumpyApplyAlongAxis(np.sum, 0, [2, 0])
    a.fit(X)
    a.transform(X)
    assert debug_records() == ["NumpyApplyAlongAxis: Starting transform(2x3)",
                               "NumpyApplyAlongAxis: Ending transform(2x1)"]


# ---- NumpyPermuteArray -----------------------------------------------------

P = np.array([[10, 20, 30], [40, 50, 60]])


def test_permute_defaults_copy_the_input():
    p = ex.NumpyPermuteArray()
    assert list(vars(p)) == ["permutation_indices", "axis"] and p.permutation_indices == [] and p.axis == 0
    Y = p.fit(P).transform(P)
    assert Y is not P
    Y[0, 0] = -1
    assert P[0, 0] == 10


@pytest.mark.parametrize("keys, axis, expected", [
    ([2, 0, 1], 0, [[20, 30, 10], [50, 60, 40]]),
    ([1, 0], 1, [[40, 50, 60], [10, 20, 30]]),
    ([5, 1], 0, [[20, 10], [50, 40]]),
    ([1, 0], 2, [[10, 20, 30], [40, 50, 60]]),
])
def test_permute_orders_by_keys(keys, axis, expected):
    Y = ex.NumpyPermuteArray(keys, axis).transform(P)
    np.testing.assert_array_equal(Y, expected)
    assert Y is not P


def test_permute_errors():
    with pytest.raises(IndexError):
        ex.NumpyPermuteArray([0, 1, 2, 3]).transform(P)
    with pytest.raises(TypeError):
        ex.NumpyPermuteArray([0], 0, 1)


@pytest.mark.parametrize("timings, end", [(False, "NumpyPermuteArray: Ending transform(2x3)\n"),
                                          (True, "NumpyPermuteArray: Ending transform(2x3), elapsed_time (s): ")])
def test_permute_end_message_measures_the_input(switches, debug_records, timings, end):
    switches("debug", *(["debug_timings"] if timings else []))
    ex.NumpyPermuteArray([5, 1]).transform(P)
    start, got = debug_records()
    assert start == "NumpyPermuteArray: Starting transform(2x3)"
    assert got.startswith(end) if timings else got == end
