import logging

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone

import quarvel_libs.transformers.exportable as ex

X3 = np.arange(12).reshape(4, 3)


def warnings_of(pkg_log):
    return [r.getMessage() for r in pkg_log.records if r.levelno == logging.WARNING]


# ---- ColumnSelector --------------------------------------------------------

def test_column_selector_attributes():
    s = ex.ColumnSelector([2, 0])
    assert list(vars(s)) == ["activate_flag", "columns_indices_list", "columns_selected_flag"]
    assert s.columns_selected_flag is False
    assert s.get_params() == {"activate_flag": True, "columns_indices_list": [2, 0]}
    with pytest.raises(TypeError, match="missing 1 required positional argument: 'columns_indices_list'"):
        ex.ColumnSelector()


@pytest.mark.parametrize("positions, expected", [([2, 0], X3[:, [2, 0]]), ([1, 1], X3[:, [1, 1]])])
def test_column_selector_selects_in_listed_order(positions, expected, pkg_log):
    s = ex.ColumnSelector(positions)
    Y = s.fit(X3).transform(X3)  # transform also works without a fit
    np.testing.assert_array_equal(Y, expected)
    assert s.columns_selected_flag is True and warnings_of(pkg_log) == []
    np.testing.assert_array_equal(ex.ColumnSelector(positions).transform(X3), expected)


@pytest.mark.parametrize("positions, n_warnings", [([], 0), (None, 0), ((0, 1), 0), ([0, 3], 2), ([-1], 2)])
def test_column_selector_declines_and_returns_input(positions, n_warnings, pkg_log):
    s = ex.ColumnSelector(positions)
    s.columns_selected_flag = "before"
    assert s.transform(X3) is X3
    assert s.columns_selected_flag is False
    assert len(warnings_of(pkg_log)) == n_warnings


def test_column_selector_switch_off_skips_check_and_selection():
    s = ex.ColumnSelector([2, 0]).fit(X3)
    s.transform(X3)
    wide = np.zeros((2, 4))
    with pytest.raises(ValueError, match="X has 4 features"):
        s.transform(wide)
    assert s.columns_selected_flag is True  # untouched by the failing call
    s.set_params(activate_flag=False)
    assert s.transform(wide) is wide and s.columns_selected_flag is False


def test_column_selector_applies_positions_to_header_row():
    s = ex.ColumnSelector([2, 0])
    s.fit_transform(X3)
    headers = np.array([["a", "b", "c"]])
    np.testing.assert_array_equal(s.transform(headers), [["c", "a"]])


def test_column_selector_input_checks():
    with pytest.raises(AssertionError):
        ex.ColumnSelector([0]).fit(np.arange(3))
    with pytest.raises(ValueError, match="Expected 2D array"):
        ex.ColumnSelector([0]).transform(np.arange(3))


@pytest.mark.parametrize("positions, end", [([2, 0], "4x2"), ([], "4x3")])
def test_column_selector_messages_measure_input_then_result(positions, end, switches, debug_records):
    switches("debug")
    ex.ColumnSelector(positions).transform(X3)
    assert debug_records() == ["ColumnSelector: Starting transform(4x3)", f"ColumnSelector: Ending transform({end})"]


def test_column_selector_on_a_list_of_rows(switches, debug_records):
    switches("debug")
    s = ex.ColumnSelector([2, 0])
    Y = s.transform([[1, 2], [3, 4], [5, 6]])
    assert isinstance(Y, list) and [list(r) for r in Y] == [[5, 6], [1, 2]]
    assert s.columns_selected_flag is True
    assert debug_records() == ["ColumnSelector: Starting transform(3x1)", "ColumnSelector: Ending transform(3x1)"]


def test_column_selector_indexes_the_callers_object():
    frame = pd.DataFrame(X3)  # passes validation, but pandas refuses frame[:, positions]
    with pytest.raises(KeyError):
        ex.ColumnSelector([0]).transform(frame)


# ---- NumpyColumnSelector ---------------------------------------------------

def test_numpy_column_selector_defaults():
    s = ex.NumpyColumnSelector()
    assert s.columns == [] and s.get_params() == {"columns": []}
    assert s.transform(X3) is X3
    assert clone(s).get_params() == {"columns": []}


@pytest.mark.parametrize("columns, expected", [
    ([1], X3[:, [1]]),
    (1, X3[:, 1]),
    ([-1], X3[:, [-1]]),
    ([2, 0], X3[:, [2, 0]]),
])
def test_numpy_column_selector_indexes_with_numpy_rules(columns, expected):
    Y = ex.NumpyColumnSelector(columns).fit(X3).transform(X3)
    assert Y.shape == expected.shape
    np.testing.assert_array_equal(Y, expected)


@pytest.mark.parametrize("columns", [0, (), []])
def test_numpy_column_selector_false_columns_return_input(columns):
    assert ex.NumpyColumnSelector(columns).transform(X3) is X3


@pytest.mark.parametrize("columns, error", [([5], IndexError), (np.array([0, 1]), ValueError)])
def test_numpy_column_selector_errors(columns, error):
    with pytest.raises(error):
        ex.NumpyColumnSelector(columns).transform(X3)


def test_numpy_column_selector_checks_and_messages(switches, debug_records):
    switches("debug")
    s = ex.NumpyColumnSelector([0]).fit(np.zeros((2, 3)))
    assert s.n_features_in_ == 3 and debug_records() == []  # fit logs nothing
    s.transform(np.zeros((2, 3)))
    ex.NumpyColumnSelector(1).transform(np.zeros((2, 3)))
    assert debug_records() == ["NumpyColumnSelector: Starting transform(2x3)",
                               "NumpyColumnSelector: Ending transform(2x1)"] * 2
    with pytest.raises(ValueError, match="X has 2 features"):
        s.transform(np.zeros((2, 2)))
    with pytest.raises(AssertionError):
        s.transform(np.zeros(3))
