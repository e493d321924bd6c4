import logging

import numpy as np
import pytest

import quarvel_libs.utils.array_kit as ak

ONE_COLUMN = "numpy_select_columns(): Input array has only one column. No column selection will occur."


@pytest.fixture
def five_columns():
    return np.arange(15).reshape(3, 5)


def messages(log):
    return [(r.levelno, r.getMessage()) for r in log.records]


@pytest.mark.parametrize("indices", [None, (0, 1), np.array([0, 1]), []])
@pytest.mark.parametrize("X", [np.arange(6).reshape(3, 2), np.arange(3), ["a", "b"]])
def test_select_refuses_anything_but_a_non_empty_list(pkg_log, X, indices):
    Y, flag = ak.numpy_select_columns(X, indices)
    assert Y is X and flag is False
    assert pkg_log.records == []


@pytest.mark.parametrize("X", [np.arange(3), ["only"]])
def test_select_warns_on_one_column(pkg_log, X):
    Y, flag = ak.numpy_select_columns(X, [0])
    assert Y is X and flag is False
    assert messages(pkg_log) == [(logging.WARNING, ONE_COLUMN)]


def test_select_from_a_list_of_values(pkg_log):
    Y, flag = ak.numpy_select_columns(["a", "b", "c"], [2, 0])
    assert flag is True and type(Y) is list
    assert Y == ["c", "a"] and all(isinstance(v, np.str_) for v in Y)
    assert pkg_log.records == []


@pytest.mark.parametrize("indices, position, index", [([0, 5], 1, 5), ([-1], 0, -1)])
def test_select_refuses_out_of_range_indices(pkg_log, five_columns, indices, position, index):
    Y, flag = ak.numpy_select_columns(five_columns, indices)
    assert Y is five_columns and flag is False
    assert messages(pkg_log) == [
        (logging.WARNING, f"numpy_select_columns(): train_sample_columns_index_list {position}th index is {index}"
                          ": this is out of dataset column range [0,5-1]"),
        (logging.WARNING, "No column selection will occur."),
    ]


def test_select_repeats_and_orders_columns(five_columns):
    Y, flag = ak.numpy_select_columns(five_columns, [1, 1, 0])
    assert flag is True
    np.testing.assert_array_equal(Y, five_columns[:, [1, 1, 0]])


def test_select_uncomparable_index_raises(five_columns):
    with pytest.raises(TypeError):
        ak.numpy_select_columns(five_columns, ["a"])


@pytest.mark.parametrize("remove_second_dim", [True, False])
def test_flatten_column_of_one_row_arrays(remove_second_dim):
    X = np.array([[1], [2], [3]], dtype=object)
    Y = ak.numpy_flatten_column(X, remove_second_dim)
    assert Y.shape == (3,) and list(Y) == [1, 2, 3]


@pytest.mark.parametrize("X", [np.arange(6).reshape(3, 2), np.array([1.0, 2.0])])
def test_flatten_column_passes_other_shapes(X):
    assert ak.numpy_flatten_column(X) is X


def test_flatten_column_of_empty_array_raises():
    with pytest.raises(IndexError):
        ak.numpy_flatten_column(np.array([]))


def test_remove_second_dim():
    X = np.arange(4).reshape(4, 1)
    Y = ak.numpy_remove_second_dim(X)
    assert Y.shape == (4,) and np.shares_memory(X, Y)
    for same in (np.arange(4), np.arange(8).reshape(4, 2)):
        assert ak.numpy_remove_second_dim(same) is same


@pytest.fixture
def abc():
    return np.array([["a", "b", "c"], ["d", "e", "f"], ["g", "h", "i"]], dtype=object)


@pytest.mark.parametrize("kwargs", [{}, {"permutation_indices": []}, {"permutation_indices": [2, 0, 1], "axis": 2}])
def test_permute_copies_when_nothing_moves(abc, kwargs):
    Y = ak.numpy_permute_array(abc, **kwargs)
    assert Y is not abc
    np.testing.assert_array_equal(Y, abc)


def test_permute_columns_and_rows(abc):
    np.testing.assert_array_equal(ak.numpy_permute_array(abc, [2, 0, 1], 0)[0], ["b", "c", "a"])
    np.testing.assert_array_equal(ak.numpy_permute_array(abc, [2, 0, 1])[0], ["b", "c", "a"])
    np.testing.assert_array_equal(ak.numpy_permute_array(abc, [2, 0, 1], 1)[:, 0], ["d", "g", "a"])


def test_permute_with_an_index_array_fails_numpys_truth_test(abc):
    with pytest.raises(ValueError):
        ak.numpy_permute_array(abc, np.array([2, 0, 1]))


class Selector:
    calls = 0

    def transform(self, X):
        Selector.calls += 1
        return X[:, [1]]


@pytest.mark.parametrize("row", [[], ()])
def test_transform_row_passes_empty_rows(row):
    Selector.calls = 0
    assert ak.transform_row(Selector(), row) is row
    assert Selector.calls == 0


def test_transform_row_returns_first_transformed_row():
    out = ak.transform_row(Selector(), ["a", "b", "c"])
    assert list(out) == ["b"]


def test_transform_row_needs_a_length():
    with pytest.raises(TypeError):
        ak.transform_row(Selector(), 5)
