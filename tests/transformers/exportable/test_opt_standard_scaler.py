import numpy as np
import pytest
from sklearn.base import clone
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline
from sklearn.linear_model import LogisticRegression

import quarvel_libs.transformers.exportable as ex

X = np.array([[2.0], [6.0]])


@pytest.mark.parametrize("kwargs, expected", [
    ({}, [[-1.0], [1.0]]),
    ({"num_scaler_with_mean": False}, [[1.0], [3.0]]),
    ({"num_scaler_with_std": False}, [[-2.0], [2.0]]),
    ({"use_scaler_flag": "yes", "unknown": 1}, [[-1.0], [1.0]]),
])
def test_scales_with_the_settings(kwargs, expected):
    s = ex.OptStandardScaler(**kwargs)
    assert s.fit(X) is s
    np.testing.assert_array_equal(s.transform(X), expected)
    assert not hasattr(s, "unknown")
    # A clone keeps the settings and scales alike.
    np.testing.assert_array_equal(clone(s).fit(X).transform(X), expected)


@pytest.mark.parametrize("off", [False, 0, None, ""])
def test_switched_off_has_no_scaler_and_passes_input(off):
    s = ex.OptStandardScaler(off, num_scaler_with_mean=False)
    assert list(vars(s)) == ["use_scaler_flag"]
    assert s.get_params() == {"use_scaler_flag": off}
    assert s.fit(X).n_features_in_ == 1 and s.transform(X) is X
    with pytest.raises(ValueError):
        s.transform(np.ones((2, 2)))


def test_get_params_reports_held_settings():
    s = ex.OptStandardScaler(num_scaler_copy=False)
    assert s.get_params() == {"use_scaler_flag": True, "num_scaler_copy": False, "num_scaler_with_mean": True,
                              "num_scaler_with_std": True}
    assert clone(s).scaler.copy is False


def test_errors():
    with pytest.raises(AssertionError):
        ex.OptStandardScaler().fit(np.array([1.0, 2.0]))
    with pytest.raises(ValueError):
        ex.OptStandardScaler().transform(np.array([1.0, 2.0]))
    late = ex.OptStandardScaler(False)
    late.use_scaler_flag = True
    with pytest.raises(AttributeError):
        late.fit(X)
    with pytest.raises(TypeError):
        ex.OptStandardScaler(True, False)


def test_messages(switches, debug_records):
    switches("debug")
    s = ex.OptStandardScaler()
    s.fit(np.ones((2, 3)))
    s.transform(np.ones((2, 3)))
    assert debug_records() == ["OptStandardScaler: Starting transform(2x3)", "OptStandardScaler: Ending transform(2x3)"]


def test_grid_search_over_the_settings():
    rng = np.random.default_rng(0)
    data, target = rng.normal(size=(40, 2)) * 100, np.arange(40) % 2
    pipe = Pipeline([("scale", ex.OptStandardScaler(num_scaler_with_std=False)), ("model", LogisticRegression())])
    grid = GridSearchCV(pipe, {"model__fit_intercept": [True, False]}, cv=2).fit(data, target)
    assert grid.best_estimator_.named_steps["scale"].scaler.with_std is False
