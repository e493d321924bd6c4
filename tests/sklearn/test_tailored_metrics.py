import json
import subprocess
import sys

import numpy as np
import pytest
import sklearn.metrics as me
from sklearn.linear_model import LinearRegression
from sklearn.metrics import get_scorer
from sklearn.metrics._scorer import _SCORERS
from sklearn.model_selection import cross_val_score

REGISTERED = [
    ("neg_root_mean_squared_error", "root_mean_squared_error", -1),
    ("neg_root_mean_squared_log_error", "root_mean_squared_log_error", -1),
    ("normalized_gini_coefficient", "normalized_gini_coefficient", 1),
]


@pytest.fixture(scope="module")
def tm():
    """The module, imported here; scikit-learn's table and attributes are restored afterwards."""
    table = dict(_SCORERS)
    attrs = {name: getattr(me, name, None) for _, name, _ in REGISTERED}
    import quarvel_libs.sklearn.tailored_metrics as module
    module.TailoredMetrics()  # the module may have been imported (and restored) before
    yield module
    _SCORERS.clear()
    _SCORERS.update(table)
    for name, value in attrs.items():
        if value is None:
            delattr(me, name)
        else:
            setattr(me, name, value)


@pytest.mark.parametrize("actual, pred, gini, normalized", [
    ([1, 0, 1, 0], [0.9, 0.1, 0.8, 0.3], 0.25, 1.0),
    ([0, 1], [0.5, 0.5], -0.25, -1.0),
    ([1, 0, 1, 0], [0.1, 0.9, 0.2, 0.7], None, -1.0),
    ([3, 1, 0, 2], [0.2, 0.4, 0.1, 0.3], 1 / 24, 0.2),
])
def test_gini(tm, actual, pred, gini, normalized):
    T = tm.TailoredMetrics
    if gini is not None:
        assert T.gini(actual, pred) == pytest.approx(gini)
    value = T.normalized_gini_coefficient(actual, pred)
    assert isinstance(value, float) and value == pytest.approx(normalized)
    assert tm.tailoredMetrics.gini(actual, actual) == T.gini(actual, actual)


def test_metric_values_and_errors(tm):
    T = tm.TailoredMetrics
    assert T.root_mean_squared_error([0, 0], [2, 2]) == 2.0
    assert T.root_mean_squared_log_error([0, 3], [0, 0]) == pytest.approx(0.9802581434685471)
    assert T.root_mean_squared_error([[0, 0], [0, 0]], [[1, 2], [1, 2]], multioutput="raw_values").tolist() == [1, 2]
    with pytest.raises(AssertionError):
        T.gini([1, 2], [1])
    with pytest.raises(ValueError):
        T.root_mean_squared_log_error([-3], [0])  # scikit-learn's own error
    with pytest.warns(RuntimeWarning):
        assert np.isnan(T.normalized_gini_coefficient([1, 1], [0.2, 0.1]))


@pytest.mark.parametrize("key, function, sign", REGISTERED)
def test_registered_scorers_work_by_name(tm, key, function, sign):
    assert getattr(me, function) is getattr(tm.TailoredMetrics, function)
    assert tm.SCORERS[key]._score_func is getattr(tm.TailoredMetrics, function) and tm.SCORERS[key]._sign == sign
    rng = np.random.default_rng(0)
    X = rng.random((40, 2))
    y = X @ [1.0, 2.0] + 0.1 * rng.random(40)
    scores = cross_val_score(LinearRegression(), X, y, cv=2, scoring=get_scorer(key), n_jobs=2)
    assert np.all(np.isfinite(scores)) and (scores < 0).all() == (sign < 0)


PROBE = """
import json, sys, types
mode = sys.argv[1]
made = []
if mode != "absent":
    class CompositeScorer:
        def __init__(self, *args, **kwargs):
            if mode == "failing" and made:
                raise ValueError("no")
            made.append((args, kwargs))
    module = types.ModuleType("quarvel_common.sklearn.composite_scorer")
    module.CompositeScorer = CompositeScorer
    if mode == "interrupt":
        class Stop(BaseException):
            pass
        def missing(name):
            raise Stop()
        module.__getattr__ = missing
        del module.CompositeScorer
    sys.modules["quarvel_common"] = types.ModuleType("quarvel_common")
    sys.modules["quarvel_common.sklearn"] = types.ModuleType("quarvel_common.sklearn")
    sys.modules["quarvel_common.sklearn.composite_scorer"] = module
try:
    import quarvel_libs.sklearn.tailored_metrics as tm
except BaseException as e:
    print(json.dumps({"error": type(e).__name__}))
    sys.exit()
import sklearn.metrics as me
from sklearn.metrics import get_scorer
keys = ["neg_root_mean_squared_error", "neg_root_mean_squared_log_error", "normalized_gini_coefficient"]
first = {k: tm.SCORERS[k] for k in keys}
composite = tm.SCORERS.get("CompositeScorer")
again = tm.TailoredMetrics()
print(json.dumps({
    "bound": "CompositeScorer" in vars(tm),
    "composite": None if composite is None else type(composite).__name__,
    "made": [[list(a), k] for a, k in made],
    "same_composite_after": tm.SCORERS.get("CompositeScorer") is composite,
    "renewed": all(tm.SCORERS[k] is not first[k] and type(tm.SCORERS[k]) is type(first[k]) for k in keys),
    "attributes": all(getattr(me, n) is getattr(tm.TailoredMetrics, n) for n in
                      ["root_mean_squared_error", "root_mean_squared_log_error", "normalized_gini_coefficient"]),
    "get_scorer": all(get_scorer(k)._score_func is first[k]._score_func for k in keys),
    "instance": vars(again) == {},
}))
"""


def probe(mode):
    out = subprocess.run([sys.executable, "-c", PROBE, mode], capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def test_registration_at_load_without_the_composite_scorer():
    assert probe("absent") == {"bound": False, "composite": None, "made": [], "same_composite_after": True,
                               "renewed": True, "attributes": True, "get_scorer": True, "instance": True}


def test_composite_scorer_is_built_at_each_construction():
    got = probe("present")
    assert got["bound"] and got["composite"] == "CompositeScorer"
    assert got["made"] == [[[], {"use_cache": False}]] * 2 and not got["same_composite_after"]


def test_a_failing_composite_scorer_is_dropped_and_the_earlier_entry_stays():
    got = probe("failing")
    assert got["composite"] == "CompositeScorer" and got["same_composite_after"] and got["renewed"]


def test_only_the_exception_family_is_swallowed_at_import():
    assert probe("interrupt") == {"error": "Stop"}
