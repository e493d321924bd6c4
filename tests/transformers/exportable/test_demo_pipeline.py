"""The demo's pipeline end to end: fit, new rows with an unseen category,
and the same results after clone, pickle and a grid search in worker
processes."""
import pickle

import numpy as np
import pytest
from sklearn.base import clone
from sklearn.model_selection import GridSearchCV

from testkit import load_demo



@pytest.fixture(scope="module")
def demo():
    return load_demo()


@pytest.fixture(scope="module")
def data(demo):
    X, y = demo.make_data(1500, seed=1)
    X_new, y_new = demo.make_data(400, seed=2, unseen_city="brest")
    assert "brest" in X_new[:, 3] and "brest" not in X[:, 3]
    return X, y, X_new, y_new


def test_fit_and_new_rows(demo, data):
    X, y, X_new, y_new = data
    pipe = demo.make_pipeline().fit(X, y)
    prepared = pipe[:-1].transform(X_new)
    # 7 one-hot categories, 3 numbers, 3 review features, then the date parts that vary.
    date_parts = len(pipe.named_steps["dates"].new_column_headers_list) - (len(demo.PREPARED_HEADERS) - 1)
    assert date_parts > 0
    assert prepared.dtype == np.float32 and prepared.shape == (400, 13 + date_parts) and np.isfinite(prepared).all()
    assert pipe.score(X_new, y_new) > 0.75


def test_clone_pickle_and_grid_search_agree(demo, data):
    X, y, X_new, _ = data
    pipe = demo.make_pipeline().fit(X, y)
    expected = pipe.predict_proba(X_new)
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(pipe)).predict_proba(X_new), expected)
    np.testing.assert_array_equal(clone(pipe).fit(X, y).predict_proba(X_new), expected)

    grid = {"model__fit_intercept": [True, False], "scale__use_scaler_flag": [True, False]}
    in_workers = GridSearchCV(demo.make_pipeline(), grid, cv=3, n_jobs=2).fit(X, y)
    in_process = GridSearchCV(demo.make_pipeline(), grid, cv=3, n_jobs=1).fit(X, y)
    np.testing.assert_array_equal(in_workers.cv_results_["mean_test_score"],
                                  in_process.cv_results_["mean_test_score"])
    assert in_workers.best_params_ == in_process.best_params_
    best = clone(demo.make_pipeline()).set_params(**in_workers.best_params_).fit(X, y)
    np.testing.assert_array_equal(in_workers.predict_proba(X_new), best.predict_proba(X_new))


def test_engine_step_generates_and_keeps_named_columns(demo, data):
    X, y, X_new, _ = data
    prepare = demo.make_pipeline().fit(X, y)[:-1]
    G, G_new, kept, generated = demo.engine_features(prepare.transform(X), y, prepare.transform(X_new), keep=3)
    assert generated > 0 and len(kept) == 3
    assert all("(" in name for name in kept)
    assert G.shape[0] == len(X) and G_new.shape == (len(X_new), G.shape[1])
