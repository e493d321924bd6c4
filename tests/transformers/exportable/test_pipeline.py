import pickle

import numpy as np
import pytest
from sklearn.base import clone
from sklearn.linear_model import LogisticRegression
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline

import quarvel_libs.transformers.exportable as ex

X = np.array([["a", "x", 1], ["?", "y", 2], ["b", "?", 3], ["a", "y", 4]] * 5, dtype=object)
y = np.array([0, 1, 1, 0] * 5)

STEPS = [
    ex.AllPassPreprocessingTransformer(),
    ex.ColumnSelector([1, 0]),
    ex.NumpyColumnSelector([0, 1]),
    ex.NumpyReplaceMissingValues(["?"], "?"),
    ex.NumpyReplaceUnknownValues([["x", "y"], ["a", "b"], [1, 2, 3, 4]]),
    ex.CatImputer("most_frequent", "?", activate_flag=False),
    ex.CatEncoder("onehot-dense", "auto", np.float64, "ignore"),
]


@pytest.mark.parametrize("step", STEPS, ids=lambda s: type(s).__name__)
def test_clone_repr_and_pickle_of_fitted_steps(step):
    copy = clone(step)
    assert type(copy) is type(step)
    assert copy.get_params().keys() == step.get_params().keys()
    assert repr(copy).startswith(type(step).__name__ + "(")
    fitted = step.fit(X[:, :2], y)
    restored = pickle.loads(pickle.dumps(fitted))
    assert type(restored) is type(step) and list(vars(restored)) == list(vars(fitted))
    assert restored.n_features_in_ == 2


def make_pipeline():
    return Pipeline([
        ("select", ex.ColumnSelector([1, 0])),
        ("markers", ex.NumpyReplaceMissingValues(["?"])),
        ("impute", ex.CatImputer("most_frequent", np.nan)),
        ("encode", ex.CatEncoder("onehot-dense", "auto", np.float64, "ignore")),
        ("model", LogisticRegression()),
    ])


def test_pipeline_clone_pickle_and_grid_search():
    pipe = make_pipeline().fit(X, y)
    restored = pickle.loads(pickle.dumps(pipe))
    np.testing.assert_array_equal(restored.predict_proba(X), pipe.predict_proba(X))
    assert pipe.named_steps["select"].columns_selected_flag is True
    twin = clone(pipe).fit(X, y)
    np.testing.assert_array_equal(twin.predict_proba(X), pipe.predict_proba(X))
    grid = GridSearchCV(make_pipeline(), {"encode__activate_flag": [True], "model__fit_intercept": [True, False]}, cv=2, n_jobs=2)
    assert grid.fit(X, y).best_params_["model__fit_intercept"] in (True, False)
