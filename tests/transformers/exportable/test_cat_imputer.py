import numpy as np
import pytest
from sklearn.exceptions import NotFittedError
from sklearn.impute import SimpleImputer

import quarvel_libs.transformers.exportable as ex

X = np.array([["a", "?"], ["a", "x"], ["?", "x"], ["b", "y"]], dtype=object)


def test_constructor_stores_arguments_and_builds_imputer():
    imp = ex.CatImputer("most_frequent", "?", unknown_option=1)
    assert list(vars(imp)) == ["sklearn_version_family", "strategy", "missing_values", "activate_flag", "imputer"]
    assert imp.get_params() == {"strategy": "most_frequent", "missing_values": "?",
                                "sklearn_version_family": "1", "activate_flag": True}
    assert isinstance(imp.imputer, SimpleImputer)
    assert imp.imputer.get_params() == SimpleImputer(strategy="most_frequent", missing_values="?").get_params()
    imp.set_params(strategy="constant")
    assert imp.imputer.strategy == "most_frequent"  # built once, by the constructor


@pytest.mark.parametrize("args, kwargs, message", [
    (("most_frequent",), {}, "missing 1 required positional argument: 'missing_values'"),
    (("a", "b", "1", True, 5), {}, "takes from 3 to 5 positional arguments but 6 were given"),
    (("a", "b"), {"strategy": "c"}, "got multiple values for argument 'strategy'"),
])
def test_constructor_binding_errors(args, kwargs, message):
    with pytest.raises(TypeError, match=message):
        ex.CatImputer(*args, **kwargs)


def test_fit_transform_imputes():
    imp = ex.CatImputer("most_frequent", "?")
    assert imp.fit(X) is imp and imp.n_features_in_ == 2
    np.testing.assert_array_equal(imp.transform(X), [["a", "x"], ["a", "x"], ["a", "x"], ["b", "y"]])


def test_constant_strategy_keeps_all_missing_columns():
    all_missing = np.array([["?", "a"], ["?", "b"]], dtype=object)
    Y = ex.CatImputer("constant", "?").fit(all_missing).transform(all_missing)
    np.testing.assert_array_equal(Y, [["missing_value", "a"], ["missing_value", "b"]])


@pytest.mark.parametrize("off", [False, 0, "", None])
def test_switch_off(off):
    imp = ex.CatImputer("most_frequent", "?", activate_flag=off)
    assert imp.fit(X) is imp and imp.n_features_in_ == 2
    assert not hasattr(imp.imputer, "statistics_")
    assert imp.transform(X) is X
    with pytest.raises(ValueError, match="X has 3 features"):
        imp.transform(np.zeros((1, 3)))
    imp.activate_flag = 1  # any true value switches on
    with pytest.raises(NotFittedError):
        imp.transform(X)


def test_dimension_handling():
    with pytest.raises(AssertionError):
        ex.CatImputer("most_frequent", "?").fit(X[:, 0])
    with pytest.raises(ValueError, match="Expected 2D array"):
        ex.CatImputer("most_frequent", "?").transform(X[:, 0])


def test_messages(switches, debug_records):
    switches("debug")
    ex.CatImputer("most_frequent", "?").fit(X).transform(X)
    assert debug_records() == ["CatImputer: Starting fit(4x2)", "CatImputer: Ending fit(4x2)",
                               "CatImputer: Starting transform(4x2)", "CatImputer: Ending transform(4x2)"]
