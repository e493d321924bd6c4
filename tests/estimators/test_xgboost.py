import json
import pathlib
import subprocess
import sys

import numpy as np
import pytest
import xgboost
from sklearn.base import clone

from quarvel_libs.estimators.xgboost import XGBClassifier, XGBClassifierBase


def data(labels, n=60, seed=0):
    rng = np.random.default_rng(seed)
    X = rng.random((n, 3))
    y = np.asarray(labels)[np.minimum((X[:, 0] * len(labels)).astype(int), len(labels) - 1)]
    return X, y


@pytest.mark.parametrize("labels, codes", [(["no", "yes"], [0, 1]), ([3, 7, 9], [0, 1, 2])])
def test_fits_on_the_callers_labels_and_predicts_them(labels, codes):
    X, y = data(labels)
    model = XGBClassifier(n_estimators=20, max_depth=2)
    assert model.fit(X, y) is model
    assert model.classes_.tolist() == codes
    assert sorted(set(super(XGBClassifier, model).predict(X).tolist())) == codes
    predicted = model.predict(X)
    assert predicted.dtype == np.asarray(labels).dtype and set(predicted.tolist()) == set(labels)
    assert (predicted == y).mean() > 0.9


def test_refit_follows_the_latest_labels():
    model = XGBClassifier(n_estimators=5).fit(*data(["a", "b"]))
    X, y = data(["x", "y", "z"], seed=1)
    assert set(model.fit(X, y).predict(X).tolist()) <= {"x", "y", "z"}


def test_fit_params_reach_the_base_unencoded(monkeypatch):
    seen = {}

    def base_fit(self, X, y, **kwargs):
        seen.update(y=np.asarray(y).tolist(), **kwargs)
        return "ignored"

    monkeypatch.setattr(xgboost.XGBClassifier, "fit", base_fit)
    X, y = data(["no", "yes"], n=4)
    eval_set = [(X, y)]
    model = XGBClassifier()
    assert model.fit(X, y, eval_set=eval_set, verbose=False) is model
    assert seen["eval_set"] is eval_set and seen["verbose"] is False
    assert seen["y"] == model._le_transformer.transform(y).tolist()


def test_construction_and_estimator_protocol():
    assert XGBClassifierBase is xgboost.XGBClassifier and XGBClassifier.__bases__ == (xgboost.XGBClassifier,)
    with pytest.raises(TypeError):
        XGBClassifier(3)
    model = XGBClassifier(max_depth=3, n_estimators=4, eval_metric="logloss")
    assert {k: model.get_params()[k] for k in ("max_depth", "n_estimators", "eval_metric")} == {
        "max_depth": 3, "n_estimators": 4, "eval_metric": "logloss"}
    assert clone(model).get_params() == model.get_params()
    with pytest.raises(TypeError):
        model.fit(*data(["a", "b"]), None)
    with pytest.raises(Exception):
        model.predict(np.zeros((1, 3)))  # the base's own error before any decoding
    assert "1.6" in XGBClassifier.__doc__


PROBE = """
import json, logging, sys
records = []
class Keep(logging.Handler):
    def emit(self, record):
        records.append([record.levelname, record.getMessage(), type(record.exc_info[1]).__name__
                        if record.exc_info else None])
logging.getLogger("quarvel_libs").addHandler(Keep())
if sys.argv[1] == "missing":
    sys.modules["xgboost"] = None
else:
    sys.path.insert(0, sys.argv[2])
    sys.modules.pop("xgboost", None)
try:
    import quarvel_libs.estimators.xgboost
except BaseException as e:
    print(json.dumps({"error": type(e).__name__, "text": str(e), "records": records}))
"""


def test_load_without_xgboost_warns_then_fails_with_name_error():
    out = subprocess.run([sys.executable, "-c", PROBE, "missing"], capture_output=True, text=True, check=True)
    assert json.loads(out.stdout) == {
        "error": "NameError", "text": "name 'XGBClassifierBase' is not defined",
        "records": [["WARNING", "quarvel_libs.estimators.XGBClassifier will be unavailable. To install, run:\n"
                                "pip install 'quarvel-libs[xgboost-wrapper]'", "ModuleNotFoundError"]]}


def test_other_errors_while_importing_xgboost_propagate_without_warning(tmp_path):
    (tmp_path / "xgboost.py").write_text("raise RuntimeError('broken install')\n")
    out = subprocess.run([sys.executable, "-c", PROBE, "broken", str(tmp_path)], capture_output=True, text=True,
                         check=True)
    assert json.loads(out.stdout) == {"error": "RuntimeError", "text": "broken install", "records": []}


@pytest.fixture(scope="module")
def fitted_model():
    return XGBClassifier(n_estimators=3, max_depth=2).fit(*data(["a", "b", "c"]))


# The base takes a str or path-like X for a data file to read (an empty one
# crashed the interpreter): refused before the base is reached.
@pytest.mark.parametrize("X", ["", "missing.csv", b"", pathlib.Path("missing.csv")], ids=repr)
@pytest.mark.parametrize("method", ["fit", "predict", "predict_proba", "apply"])
def test_a_path_given_as_X_is_refused(fitted_model, monkeypatch, method, X):
    def base_reached(*args, **kwargs):
        raise AssertionError("the base saw X")

    monkeypatch.setattr(xgboost.XGBClassifier, method, base_reached)
    call = getattr(fitted_model, method)
    args = (X, np.array(["a", "b", "c"] * 10, dtype=object)) if method == "fit" else (X,)
    with pytest.raises(TypeError, match=f'^type of argument "X" must be an array-like data matrix; got '
                                        f'{type(X).__qualname__} instead$'):
        call(*args)


def test_probabilities_and_leaves_are_the_bases(fitted_model):
    X, _ = data(["a", "b", "c"], seed=2)
    np.testing.assert_array_equal(fitted_model.predict_proba(X), xgboost.XGBClassifier.predict_proba(fitted_model, X))
    np.testing.assert_array_equal(fitted_model.predict_proba(X, True, None, (0, 1)),
                                  xgboost.XGBClassifier.predict_proba(fitted_model, X, iteration_range=(0, 1)))
    np.testing.assert_array_equal(fitted_model.apply(X, iteration_range=(0, 2)),
                                  xgboost.XGBClassifier.apply(fitted_model, X, iteration_range=(0, 2)))
    assert fitted_model.score(X, fitted_model.predict(X)) == 1.0
