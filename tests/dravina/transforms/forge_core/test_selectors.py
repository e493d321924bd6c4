import logging
import random
import re

import numpy as np
import pytest
from sklearn.ensemble import RandomForestClassifier

from quarvel_libs.dravina.transforms.forge_core import FS1, FS2, FS3

UID = re.compile(r"^FS[12]-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


class Scores(list):
    """A list subclass: the picking goes through max() step by step."""


def picked(scores, must_keep, k, stepwise=False):
    fs = FS1(must_keep, 0, "classification")
    fs.k_ = k
    fs.find_k_top_indices(Scores(scores) if stepwise else scores)
    return fs.cols_to_keep_final_


PICKS = [
    ([1, 2, 3, 10], [], 1, [3]),
    ([5, 7, 7, 1], [], 1, [1]),
    ([1, 0, 9, 8], [2], 1, [2, 3]),
    ([1, 2, 3, 4], [0], 5, [0, 1, 2, 3]),
    ([np.nan, 0.5], [], 1, [0]),
    ([0.5, np.nan], [], 2, [0]),
    ([0.0, 1.0, -1.0], [-1], 3, [-1, 0, 1]),
    ([1, 2, 3], [1, 1], 0, [1, 1]),
    ([], [], 0, []),
]


@pytest.mark.parametrize("stepwise", [False, True], ids=["native", "stepwise"])
@pytest.mark.parametrize("scores, must_keep, k, expected", PICKS)
def test_find_k_top_indices(scores, must_keep, k, expected, stepwise):
    assert picked(scores, must_keep, k, stepwise) == expected
    assert picked(np.array(scores, dtype=float), must_keep, k, stepwise) == expected


def test_native_picking_matches_max_steps():
    rng = random.Random(3)
    values = [np.nan, -np.inf, np.inf, 0.0, -0.0, 1.0, 2, True, np.float32(0.5)]
    for _ in range(1000):
        n = rng.randint(1, 10)
        scores = [rng.choice(values + [rng.random()]) for _ in range(n)]
        keep = rng.sample(range(n), rng.randint(0, min(3, n)))
        k = rng.randint(0, n + 2)
        assert picked(scores, keep, k) == picked(scores, keep, k, stepwise=True), (scores, keep, k)


@pytest.mark.parametrize("stepwise", [False, True])
@pytest.mark.parametrize("scores, must_keep, k, error", [
    ([1, 2], [5], 1, IndexError), ([], [], 1, ValueError), ([1, 2], [0.5], 1, TypeError), ([1, 2], [], 1.0, TypeError),
])
def test_picking_errors(scores, must_keep, k, error, stepwise):
    with pytest.raises(error):
        picked(scores, must_keep, k, stepwise)


@pytest.fixture
def data():
    rng = np.random.default_rng(0)
    X = rng.random((60, 6))
    y = (X[:, 3] + X[:, 4] > 1).astype(int)
    return X, y


@pytest.mark.parametrize("count, must_keep, k", [(1, [], 1), (0.5, [0, 1], 2), (3, [5], 3), (-1, [], None)])
def test_fs1_count_rule(data, count, must_keep, k):
    X, y = data
    fs = FS1(must_keep, count, "classification")
    assert fs.fit(X, y) is fs
    if k is None:  # above the mean
        from sklearn.feature_selection import f_classif
        scores = f_classif(X, y)[0]
        k = int((scores > scores.mean()).sum())
    assert fs.k_ == k
    assert len(fs.cols_to_keep_final_) == len(must_keep) + k
    assert fs.cols_to_keep_final_ == sorted(fs.cols_to_keep_final_)
    assert np.array_equal(fs.transform(X, n_jobs=8), X[:, fs.cols_to_keep_final_])


def test_fs1_constant_column_does_not_cut_the_mean_rule(data):
    X, y = data
    X = X.copy()
    X[:, 0] = 1.0
    with pytest.warns((UserWarning, RuntimeWarning)):
        fs = FS1([], 0, "classification").fit(X, y)
    # the NaN score of the constant column counts as 0, the others still compete
    assert fs.k_ >= 1 and 0 not in fs.cols_to_keep_final_ and {3, 4} <= set(fs.cols_to_keep_final_)


@pytest.mark.parametrize("cls, extra", [(FS1, ()), (FS2, (RandomForestClassifier,))])
@pytest.mark.parametrize("count", [2.5, 2.0])
def test_non_integral_count_leaves_the_object_as_it_was(data, cls, extra, count):
    X, y = data
    fs = cls([0], count, "classification", *extra)
    before = dict(vars(fs))
    with pytest.raises(TypeError, match="cannot be interpreted as an integer"):
        fs.fit(X, y)
    assert vars(fs).keys() == before.keys()


def test_fs_identity():
    a, b = FS1([], 1, "c"), FS2([], 1, "c", None)
    assert UID.match(a.uid) and a.uid == a.long_name and a.name == "FS1"
    assert UID.match(b.uid) and b.name == "FS2" and a.uid != FS1([], 1, "c").uid
    assert list(b.get_params()) == ["cols_ids_must_keep", "additional_col_count_to_keep", "ptype", "eval_algo"]


def test_fs2_builds_its_model(data):
    X, y = data
    built = []

    class Model(RandomForestClassifier):
        def __init__(self, random_state=None, n_estimators=10):
            built.append(random_state)
            super().__init__(random_state=random_state, n_estimators=n_estimators)

    fs = FS2([], 2, "classification", Model).fit(X, y)
    assert built[0] == 7 and fs.k_ == 2 and not hasattr(fs, "eval_algo_")
    given = RandomForestClassifier(n_estimators=5, random_state=1)
    fs = FS2([1], 1, None, given).fit(X, y)
    assert not hasattr(given, "estimators_") and given.random_state == 1
    assert len(fs.cols_to_keep_final_) == 2 and 1 in fs.cols_to_keep_final_


def test_fs2_missing_importances_keep_the_working_model(data):
    class NoImportance:
        def fit(self, X, y):
            return self

    fs = FS2([], 1, None, NoImportance())
    with pytest.raises(AttributeError):
        fs.fit(*data)
    assert fs.k_ == 1 and hasattr(fs, "eval_algo_")


def test_fs_transform_failures_are_logged(pkg_log, data):
    X, _ = data
    fs = FS1([], 1, "c")
    with pytest.raises(AttributeError, match="cols_to_keep_final_"):
        fs.transform(X)
    assert [r.getMessage() for r in pkg_log.records] == ["Error in executing FS"]
    pkg_log.clear()
    fs.cols_to_keep_final_ = [0, 9]
    with pytest.raises(IndexError):
        fs.transform(X)
    assert [(r.levelno, r.getMessage()) for r in pkg_log.records] == [
        (logging.ERROR, "Error in executing FS"), (logging.DEBUG, "columns to keep[0, 9]"),
        (logging.DEBUG, "# of columns in df : 6")]
    assert pkg_log.records[0].exc_info[0] is IndexError


@pytest.mark.parametrize("remove, kept", [([3, 1], [0, 2, 4]), ([], [0, 1, 2, 3, 4])])
def test_fs3_removes_columns(remove, kept):
    X = np.arange(10).reshape(2, 5)
    fs = FS3(remove)
    assert fs.fit(None, None) is fs
    assert np.array_equal(fs.transform(X), X[:, kept])


def test_fs3_unknown_position():
    with pytest.raises(ValueError):
        FS3([1, 1]).transform(np.zeros((2, 5)))
