import concurrent.futures
import copy
import inspect
import pickle
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.impute import SimpleImputer

from quarvel_libs.dravina.transforms import forge_addons as fa
from quarvel_libs.dravina.transforms.estimator_bridge import DravinaTransformer
from quarvel_libs.utils import column_checks

MODULE = "quarvel_libs.dravina.transforms.forge_addons"

CLASSES = [
    ("ImputerWrapper", [("__init__", "(self)"), ("fit", "(self, X, y)"), ("transform", "(self, X)")]),
    ("StringLabeler", [
        ("__init__", "(self, drop_string_cols=True, datetime_to_epoch=True, col_names=None, col_dtypes=None)"),
        ("fit", "(self, X, y, col_names=None, col_dtypes=None)"), ("transform", "(self, X)"),
        ("get_epochs_from_datetime", "(self, column)"), ("get_labels", "(column, label_map)"),
        ("get_label_map", "(dfc)")]),
    ("Frequency", [("fit", "(self, X, y=None)"), ("transform", "(self, X)"), ("get_hsh", "(self, x)")]),
    ("Pair", [("__init__", "(self)"), ("fit", "(self, X, y=None)"), ("transform", "(self, X)"),
              ("get_hsh", "(self, x)")]),
    *[(name, [("fit", "(self, X, y=None)"), ("transform", "(self, X)"), ("get_val", "(self, x)")])
      for name in ("GroupByMean", "GroupByStd", "GroupByMedian", "GroupByMin", "GroupByMax")],
    ("NXOR", [("fit", "(self, X, y=None)"), ("transform", "(self, X)")]),
    ("ClusterDBSCAN", [("fit", "(self, X, y=None)"), ("transform", "(self, X)")]),
    ("IsolationForestAnomaly", [("fit", "(self, X, y=None)"), ("transform", "(self, X)")]),
    ("ToValues", [("__init__", "(self)"), ("fit", "(self, X, y)"), ("transform", "(self, X)")]),
]


def test_namespace_in_binding_order():
    names = [k for k in vars(fa) if not k.startswith("__")]
    imports = ["uuid", "np", "pd", "DBSCAN", "IsolationForest", "KNeighborsClassifier", "StandardScaler"]
    assert names[:7] == imports
    alias = names[7]
    assert getattr(fa, alias) is column_checks
    assert names[8:] == ["DravinaTransformer", "Imputer", "logging", "logger"] + [c for c, _ in CLASSES]
    assert fa.logger is __import__("logging").getLogger("quarvel_libs")
    assert fa.__doc__ is None


@pytest.mark.parametrize("name, methods", CLASSES)
def test_class_surface(name, methods):
    cls = getattr(fa, name)
    assert cls.__module__ == MODULE and cls.__qualname__ == name and cls.__doc__ is None
    own = [k for k in cls.__dict__ if not k.startswith("__") or k == "__init__"]
    if name == "ToValues":
        own = [k for k in own if k != "_sklearn_auto_wrap_output_keys"]
    assert own == [m for m, _ in methods]
    for method, signature in methods:
        assert str(inspect.signature(cls.__dict__[method].__func__ if method.startswith("get_label") else
                                     getattr(cls, method))) == signature
    expected_bases = (DravinaTransformer,) if name == "ToValues" else (object,)
    assert cls.__bases__ == expected_bases and type(cls) is type(expected_bases[0])


def test_label_helpers_are_static_methods():
    for name in ("get_labels", "get_label_map"):
        assert isinstance(fa.StringLabeler.__dict__[name], staticmethod)
    column = np.array(["b", "a", "b"], dtype=object)
    assert fa.StringLabeler.get_label_map(column) == fa.StringLabeler().get_label_map(column) == {"b": 0, "a": 1}


def test_imputer_is_simple_imputer_itself():
    assert fa.Imputer is SimpleImputer
    assert type(fa.ImputerWrapper().sklimputr) is SimpleImputer


IMPUTER_PROBE = """
import sklearn.preprocessing
class Imputer:
    pass
sklearn.preprocessing.Imputer = Imputer
from quarvel_libs.dravina.transforms import forge_addons as fa
print(fa.Imputer is Imputer, type(fa.ImputerWrapper().sklimputr) is Imputer)
"""


def test_imputer_of_a_release_that_still_has_it():
    out = subprocess.run([sys.executable, "-c", IMPUTER_PROBE], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["True", "True"]


BROKEN_PROBE = """
import sklearn.preprocessing
def __getattr__(name):
    raise RuntimeError("broken " + name)
sklearn.preprocessing.__getattr__ = __getattr__
try:
    from quarvel_libs.dravina.transforms import forge_addons
except RuntimeError as e:
    print(e)
"""


def test_only_an_import_error_chooses_the_fallback():
    out = subprocess.run([sys.executable, "-c", BROKEN_PROBE], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "broken Imputer"


# ---- pickling, copying and cloning of fitted instances ----------------------

RNG = np.random.default_rng(1)
NUMBERS = np.vstack([RNG.normal(0, 0.05, (15, 2)), RNG.normal(3, 0.05, (15, 2))])
KEYS = np.column_stack([np.repeat([1.0, 2.0, 3.0], 10), np.arange(30.0)])
FRAME = pd.DataFrame({"a": [1, 2, 3], "b": [1.0, np.nan, 3.0]}, index=[7, 8, 9])
LABEL_X = np.array([["x", 1.0], ["y", 2.0]] * 10, dtype=object)

FITTED = [
    ("ImputerWrapper", lambda: fa.ImputerWrapper().fit(FRAME, None), FRAME),
    ("StringLabeler", lambda: fa.StringLabeler(col_names=["s", "n"], col_dtypes=["object", np.float64]).fit(
        LABEL_X, None), LABEL_X),
    ("Frequency", lambda: fa.Frequency().fit(KEYS[:, :1]), KEYS[:, :1]),
    *[(n, lambda n=n: getattr(fa, n)().fit(KEYS), KEYS)
      for n in ("GroupByMean", "GroupByStd", "GroupByMedian", "GroupByMin", "GroupByMax")],
    ("NXOR", lambda: fa.NXOR().fit(NUMBERS), NUMBERS),
    ("ClusterDBSCAN", lambda: fa.ClusterDBSCAN().fit(NUMBERS), NUMBERS),
    ("IsolationForestAnomaly", lambda: fa.IsolationForestAnomaly().fit(NUMBERS), NUMBERS),
    ("ToValues", lambda: fa.ToValues().fit(FRAME, None), FRAME),
]


def same(a, b):
    if isinstance(a, (pd.Series, pd.DataFrame)):
        return a.equals(b) and a.index.equals(b.index)
    return np.array_equal(a, b, equal_nan=a.dtype.kind == "f")


@pytest.mark.parametrize("name, make, X", FITTED, ids=[f[0] for f in FITTED])
def test_fitted_instances_pickle_copy_and_clone(name, make, X):
    obj = make()
    expected = obj.transform(X)
    for twin in (pickle.loads(pickle.dumps(obj)), copy.deepcopy(obj), clone(obj, safe=False)):
        assert type(twin) is type(obj) and twin is not obj
        assert same(twin.transform(X), expected)
    if name == "ToValues":
        fresh = clone(obj)
        assert type(fresh) is fa.ToValues and fresh.uid != obj.uid


def _fit_transform_in_worker(cls, X):
    return cls().fit(X).transform(X)


def test_classes_and_fitted_objects_cross_a_process_pool():
    fitted = fa.Frequency().fit(KEYS[:, :1])
    with concurrent.futures.ProcessPoolExecutor(2) as pool:
        remote = pool.submit(fitted.transform, KEYS[:, :1]).result()
        built = pool.submit(_fit_transform_in_worker, fa.GroupByMean, KEYS).result()
    assert same(remote, fitted.transform(KEYS[:, :1]))
    assert same(built, fa.GroupByMean().fit(KEYS).transform(KEYS))


@pytest.mark.parametrize("name, attribute", [
    ("Frequency", "hsh_"), ("GroupByMean", "aggs"), ("NXOR", "m1"), ("ClusterDBSCAN", "scaler"),
    ("IsolationForestAnomaly", "isoforest"), ("StringLabeler", "col_count_"),
])
def test_transform_before_fit_names_the_missing_attribute(name, attribute):
    with pytest.raises(AttributeError, match=attribute):
        getattr(fa, name)().transform(KEYS)
