"""A search spread over a cluster's worker processes through joblib finds what
the same search finds in one process: every step pickles, travels and runs
elsewhere. The cluster is two local worker processes on the loopback."""
import numpy as np
import pytest
from sklearn.model_selection import GridSearchCV

from testkit import load_demo

distributed = pytest.importorskip("distributed")
joblib = pytest.importorskip("joblib")


@pytest.fixture(scope="module")
def demo():
    return load_demo()


@pytest.fixture(scope="module")
def client():
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address="127.0.0.1:0") as cluster, \
            distributed.Client(cluster) as client:
        yield client


def test_grid_search_on_a_cluster_matches_the_local_one(demo, client):
    X, y = demo.make_data(600, seed=3)
    grid = {"model__fit_intercept": [True, False]}
    with joblib.parallel_backend("dask"):
        on_cluster = GridSearchCV(demo.make_pipeline(), grid, cv=3, n_jobs=-1).fit(X, y)
    local = GridSearchCV(demo.make_pipeline(), grid, cv=3, n_jobs=1).fit(X, y)
    assert on_cluster.best_params_ == local.best_params_
    np.testing.assert_array_equal(on_cluster.cv_results_["mean_test_score"], local.cv_results_["mean_test_score"])
    np.testing.assert_array_equal(on_cluster.best_estimator_.predict_proba(X), local.best_estimator_.predict_proba(X))
