import logging

import numpy as np
import pytest
from sklearn.decomposition import PCA

from quarvel_libs.dravina.transforms.forge_core import NSFA


class FixedRatios:
    """An analyzer whose components explain the given ratios."""

    def __init__(self, ratios):
        self.ratios = ratios

    def fit(self, X):
        self.explained_variance_ratio_ = np.array(self.ratios)
        self.n_components_ = len(self.ratios)
        return self

    def transform(self, X):
        return np.tile(np.arange(self.n_components_, dtype=float), (X.shape[0], 1))


@pytest.fixture
def X():
    return np.random.default_rng(1).random((30, 5))


@pytest.mark.parametrize("ratios, added", [
    ([0.5, 0.4, 0.1], 2), ([0.6, 0.3, 0.1], 3), ([0.5, 0.3, 0.15, 0.05], 3), ([0.3, 0.2], 2)])
def test_components_up_to_nine_tenths(X, ratios, added):
    n = NSFA([1.0, 0.0, 0.0, 0.0, 2.0], analyzer=FixedRatios(ratios)).fit(X)
    out = n.transform(X)
    assert n.num_of_additional_columns == added and out.shape == (30, 2 + added)
    assert np.array_equal(out[:, :2], X[:, [0, 4]]) and out[0, 2:].tolist() == list(range(added))


def test_significance_and_protection(X):
    protected = [3]
    n = NSFA([0.0, -1.0, np.nan, 0.0, 0.5], protected_cols=protected)
    assert n.protected_cols is protected and isinstance(n.analyzer, PCA)
    assert n.fit(X) is n
    assert n.significant_columns == [3, 4] and n.nonsignificant_columns == [0, 1, 2]
    out = n.transform(X)
    assert n.protected_cols_transformed_ == {3: 0}
    assert np.array_equal(out[:, :2], X[:, [3, 4]])
    assert NSFA([1] * 5).get_params()["protected_cols"] == []


def test_nothing_to_reduce_skips_the_analyzer(X):
    class Refusing:
        def fit(self, X):
            raise AssertionError("analyzer must not be fitted")

    n = NSFA([1.0, 0.0, 1.0, 1.0, 1.0], protected_cols=[1], analyzer=Refusing()).fit(X)
    out = n.transform(X)
    assert np.array_equal(out, X) and n.num_of_additional_columns == 0 and n.protected_cols_transformed_ == {1: 1}


@pytest.mark.parametrize("call", ["fit", "transform"])
def test_input_must_be_an_array(call, pkg_log):
    with pytest.raises(TypeError) as info:
        getattr(NSFA([1]), call)([[1.0]])
    text = "Insufficient parameter type X (required: <class 'numpy.ndarray'>)."
    assert str(info.value) == text
    assert [(r.levelno, r.getMessage()) for r in pkg_log.records] == [(logging.ERROR, text)]


def test_transform_before_fit(X):
    with pytest.raises(Exception) as info:
        NSFA([1] * 5).transform(X)
    assert type(info.value) is Exception
    assert str(info.value) == "Missing column indices - transformer needs to be fitted before transformation."


def test_protected_position_outside_the_kept_ones(X):
    n = NSFA([1] * 5, protected_cols=[7]).fit(X)
    with pytest.raises(ValueError):
        n.transform(X)
    assert n.num_of_additional_columns is None


def test_analyzer_without_ratios_adds_its_first_column(X):
    from sklearn.random_projection import GaussianRandomProjection
    n = NSFA([1.0, 0.0, 0.0, 0.0, 0.0], analyzer=GaussianRandomProjection(n_components=3, random_state=0)).fit(X)
    assert n.transform(X).shape == (30, 2) and n.num_of_additional_columns == 1
