import inspect
import logging
import subprocess
import sys
import time

import numpy as np
import pytest
import scipy.sparse as sp
import sklearn
from sklearn.base import BaseEstimator, TransformerMixin

import quarvel_libs.utils.array_kit as array_kit
import quarvel_libs.transformers.exportable as ex

KIT_NAMES = ["compress_str_column", "convert_float32", "global_missing_values_reference_list",
             "numpy_boolean2float", "numpy_floatstr2float", "numpy_permute_array", "numpy_replace_values",
             "numpy_select_columns", "numpy_whatis", "setValueOrDefault"]
DEFINED = ["ColumnSelector", "NumpyColumnSelector", "NumpyApplyAlongAxis", "NumpyReplaceMissingValues",
           "NumpyReplaceUnknownValues", "NumpyPermuteArray", "OptStandardScaler", "CatImputer", "CatEncoder",
           "is_all_missing", "NumImputer", "AllPassPreprocessingTransformer", "CompressStrings", "FloatStr2Float",
           "float32_transform", "boolean2float"]
CLASSES = [name for name in DEFINED if name != "is_all_missing"]


def test_load_binds_names_in_order():
    names = [n for n in vars(ex) if not n.startswith("__") or n == "__test__"]
    expected = (["logging", "warnings", "time", "np", "sklearn", "BaseEstimator", "TransformerMixin",
                 "SimpleImputer", "StandardScaler", "check_array"] + KIT_NAMES
                + ["sklearn_version_list", "global_sklearn_version_family", "debug_transform_return", "debug",
                   "debug_timings", "debug_catnum", "debug_date_transformer", "logger"] + DEFINED + ["__test__"])
    assert names == expected
    for name in KIT_NAMES:
        assert getattr(ex, name) is getattr(array_kit, name)
    assert ex.time is time.time and ex.np is np and ex.sklearn is sklearn
    assert ex.logger is logging.getLogger("quarvel_libs")
    assert ex.__test__ == {}
    assert ex.sklearn_version_list == sklearn.__version__.split(".")
    assert ex.global_sklearn_version_family == "1"
    assert [getattr(ex, n) for n in ("debug_transform_return", "debug", "debug_timings", "debug_catnum",
                                     "debug_date_transformer")] == [False] * 5


@pytest.mark.parametrize("name", CLASSES)
def test_classes_are_estimators_of_this_module(name):
    cls = getattr(ex, name)
    assert cls.__bases__ == (BaseEstimator, TransformerMixin)
    assert cls.__module__ == "quarvel_libs.transformers.exportable"
    assert {"__init__", "fit", "transform"} <= set(vars(cls))


@pytest.mark.parametrize("name, signature, defaults", [
    ("ColumnSelector", "(columns_indices_list, activate_flag=True)", (True,)),
    ("NumpyColumnSelector", "(columns=None)", (None,)),
    ("NumpyReplaceMissingValues", "(missing_values, filling_values=nan)", (np.nan,)),
    ("NumpyReplaceUnknownValues",
     "(known_values_list=None, filling_values=None, missing_values_reference_list=None, filling_values_list=None)",
     (None, None, None, None)),
    ("CatImputer", "(strategy, missing_values, sklearn_version_family='1', activate_flag=True, **kwargs)",
     ("1", True)),
    ("CatEncoder", "(encoding, categories, dtype, handle_unknown, sklearn_version_family='1', activate_flag=True)",
     ("1", True)),
    ("AllPassPreprocessingTransformer", "()", None),
])
def test_constructor_signatures(name, signature, defaults):
    cls = getattr(ex, name)
    assert str(inspect.signature(cls)) == signature
    assert cls.__init__.__defaults__ == defaults and cls.__init__.__kwdefaults__ is None
    if name == "NumpyReplaceMissingValues":
        assert cls.__init__.__defaults__[0] is np.nan


LOAD_PROBE = """
import sys, sklearn
sklearn.__version__ = sys.argv[1]
try:
    import quarvel_libs.transformers.exportable as ex
except IndexError as e:
    print(type(e).__name__)
else:
    print(ex.global_sklearn_version_family, ex.CatEncoder.__init__.__defaults__[0])
"""


@pytest.mark.parametrize("version, family", [("0.24.2", "24"), ("1.0", "1"), ("2.0.1", "0"), ("3", "IndexError")])
def test_version_family_at_load(version, family):
    out = subprocess.run([sys.executable, "-c", LOAD_PROBE, version], capture_output=True, text=True, check=True)
    expected = family if family == "IndexError" else f"{family} {family}"
    assert out.stdout.strip() == expected


def test_optimised_interpreter_skips_dimension_assertion():
    code = ("import numpy as np, quarvel_libs.transformers.exportable as ex;"
            "s = ex.ColumnSelector([0]); print(s.fit(np.arange(3)) is s)")
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "True"
    with pytest.raises(AssertionError):
        ex.ColumnSelector([0]).fit(np.arange(3))


def test_switch_defaults_are_taken_at_load(monkeypatch):
    monkeypatch.setattr(ex, "global_sklearn_version_family", "22")
    assert ex.CatEncoder("ordinal", "auto", np.float64, "error").sklearn_version_family == "1"
    assert ex.CatImputer("most_frequent", np.nan).get_params()["sklearn_version_family"] == "1"


# ---- the protocol, shown by the pass-through transformer -------------------

def test_pass_through_returns_its_input():
    X = np.arange(6.0).reshape(3, 2)
    t = ex.AllPassPreprocessingTransformer()
    assert t.transform(X) is X  # before any fit: no feature-count check
    assert t.fit(X) is t and t.n_features_in_ == 2
    assert t.transform(X) is X and t.fit_transform(X) is X
    X_nan = np.array([[np.nan, 1.0]])
    assert ex.AllPassPreprocessingTransformer().transform(X_nan) is X_nan
    S = sp.csr_matrix(np.eye(3))
    assert ex.AllPassPreprocessingTransformer().transform(S) is S
    assert t.get_params() == {}
    with pytest.raises(TypeError, match=r"takes 1 positional argument but 2 were given"):
        ex.AllPassPreprocessingTransformer(1)


@pytest.mark.parametrize("X, error", [
    (np.array([[np.inf, 1.0]]), ValueError),
    (np.arange(3.0), AssertionError),
    (np.empty((0, 2)), ValueError),
    ([[1, 2]], AttributeError),
])
def test_transform_rejects_before_any_record(X, error, switches, debug_records):
    switches("debug", "debug_transform_return")
    with pytest.raises(error):
        ex.AllPassPreprocessingTransformer().transform(X)
    assert debug_records() == []


def test_feature_count_check_after_fit(switches, debug_records):
    t = ex.AllPassPreprocessingTransformer().fit(np.zeros((2, 3)))
    switches("debug")
    with pytest.raises(ValueError, match="X has 4 features, but AllPassPreprocessingTransformer is expecting 3"):
        t.transform(np.zeros((2, 4)))
    assert debug_records() == []


def test_messages_with_debug(switches, debug_records):
    switches("debug")
    t = ex.AllPassPreprocessingTransformer()
    t.fit(np.zeros((3, 2)))
    t.transform(np.zeros((3, 2)))
    ex.AllPassPreprocessingTransformer().fit(np.zeros(5))  # 1-D: 5 rows of one column
    ex.AllPassPreprocessingTransformer().fit(np.zeros((2, 3, 4)))
    assert debug_records() == [
        "AllPassPreprocessingTransformer: Starting fit(3x2)", "AllPassPreprocessingTransformer: Ending fit(3x2)",
        "AllPassPreprocessingTransformer: Starting transform(3x2)",
        "AllPassPreprocessingTransformer: Ending transform(3x2)",
        "AllPassPreprocessingTransformer: Starting fit(5x1)", "AllPassPreprocessingTransformer: Ending fit(5x1)",
        "AllPassPreprocessingTransformer: Starting fit(2x12)", "AllPassPreprocessingTransformer: Ending fit(2x12)",
    ]


def test_timed_end_message_reads_the_module_clock(monkeypatch, switches, debug_records):
    ticks = iter([10.0, 10.0000125])
    monkeypatch.setattr(ex, "time", lambda: next(ticks))
    switches("debug", "debug_timings")
    ex.AllPassPreprocessingTransformer().fit(np.zeros((3, 2)))
    assert debug_records()[1] == "AllPassPreprocessingTransformer: Ending fit(3x2), elapsed_time (s): %s" % (
        10.0000125 - 10.0)


def test_clock_is_not_read_without_debug(monkeypatch, switches, debug_records):
    monkeypatch.setattr(ex, "time", lambda: pytest.fail("clock read"))
    switches("debug_timings")
    t = ex.AllPassPreprocessingTransformer()
    t.transform(t.fit(np.zeros((3, 2))).transform(np.zeros((3, 2))))
    assert debug_records() == []


def test_return_trace_alone(switches, debug_records):
    switches("debug_transform_return")
    ex.AllPassPreprocessingTransformer().transform(np.array([[1, 2]]))
    assert debug_records() == ["AllPassPreprocessingTransformer.transform([[1 2]])->[[1 2]]"]


def test_subclass_logs_base_name_and_own_trace_name(switches, debug_records):
    class Mine(ex.AllPassPreprocessingTransformer):
        pass

    switches("debug", "debug_transform_return")
    Mine().transform(np.array([[1, 2]]))
    assert debug_records() == ["AllPassPreprocessingTransformer: Starting transform(1x2)",
                               "AllPassPreprocessingTransformer: Ending transform(1x2)",
                               "Mine.transform([[1 2]])->[[1 2]]"]


def test_rebound_logger_and_validation_take_effect(monkeypatch, switches):
    seen = []

    class Recorder:
        def debug(self, text):
            seen.append(text)

    monkeypatch.setattr(ex, "logger", Recorder())
    monkeypatch.setattr(ex, "check_array", lambda X, **kw: seen.append(kw))
    switches("debug")
    ex.AllPassPreprocessingTransformer().transform(np.zeros((1, 1)))
    assert seen == [{"accept_sparse": True, "ensure_all_finite": "allow-nan", "dtype": None,
                     "ensure_min_samples": 1, "ensure_min_features": 1},
                    "AllPassPreprocessingTransformer: Starting transform(1x1)",
                    "AllPassPreprocessingTransformer: Ending transform(1x1)"]
