import numpy as np
import pandas as pd
import pytest

from quarvel_libs.scorers import scorers


@pytest.mark.parametrize("y_true, y_pred, rmse, rmsle", [
    ([0, 0], [2, 2], -2.0, None),
    (np.array([0, 3]), np.array([0, 0]), None, -0.9802581434685471),
    (pd.Series([0, 3]), pd.Series([0, 0]), None, -0.9802581434685471),
    (np.array([1.5, 4.0]), np.array([1.5, 4.0]), 0.0, 0.0),
])
def test_values(y_true, y_pred, rmse, rmsle):
    if rmse is not None:
        assert scorers.neg_root_mean_squared_error(y_true, y_pred) == pytest.approx(rmse)
    if rmsle is not None:
        assert scorers.neg_root_mean_squared_log_error(y_true=y_true, y_pred=y_pred) == pytest.approx(rmsle)


def test_errors_and_unchecked_ranges():
    with pytest.raises(TypeError):
        scorers.neg_root_mean_squared_log_error([0, 0], [2, 2])
    with pytest.raises(AssertionError):
        scorers.neg_root_mean_squared_log_error(np.array([0, 1]), np.array([0]))
    with pytest.raises(ValueError):
        scorers.neg_root_mean_squared_error([0, 1], [0])  # scikit-learn's own check
    with pytest.warns(RuntimeWarning):
        assert np.isnan(scorers.neg_root_mean_squared_log_error(np.array([0.0]), np.array([-2.0])))


def test_namespace():
    assert [n for n in vars(scorers) if not n.startswith("__")] == [
        "np", "mean_squared_error", "neg_root_mean_squared_log_error", "neg_root_mean_squared_error"]
