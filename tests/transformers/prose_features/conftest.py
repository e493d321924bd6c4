import numpy as np
import pytest

import quarvel_libs.transformers.prose_features as pf

VOCAB = ["alpha", "beta", "gamma", "delta", "epsilon", "zeta", "eta", "theta", "iota", "kappa"]


def sentences(rng, n, low=3, high=8):
    return np.array([" ".join(rng.choice(VOCAB, rng.integers(low, high))) for _ in range(n)], dtype=object)


@pytest.fixture(scope="session")
def make_sentences():
    """make_sentences(rng, n): n texts of 3 to 7 words of a small vocabulary."""
    return sentences


@pytest.fixture
def review_table():
    """300 rows: id, a sentence column, a price, a colour; headers to match."""
    rng = np.random.default_rng(0)
    n = 300
    X = np.empty((n, 4), dtype=object)
    X[:, 0] = np.arange(n)
    X[:, 1] = sentences(rng, n)
    X[:, 2] = rng.random(n)
    X[:, 3] = rng.choice(["red", "green", "blue"], n)
    return X, ["id", "review", "price", "colour"]


@pytest.fixture
def general_path(monkeypatch):
    """Sends the module through its functions one call at a time: rebinding a
    module function (to a wrapper of itself) turns the fused native pass off."""

    def use():
        for name in ("replace_nan", "replace_unicode"):
            own = getattr(pf, name)
            monkeypatch.setattr(pf, name, lambda *a, _own=own: _own(*a))

    return use
