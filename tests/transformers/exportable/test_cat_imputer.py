import numpy as np
import pytest
from layouts import MEMORY_LAYOUTS, odd_cell_layouts, one_row, with_cell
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


# ---- native most-frequent counting against SimpleImputer's own fit ----------

def category_table():
    rng = np.random.default_rng(9)
    labels = np.array(["b", "a", "é", "z", "B", "aa"], dtype=object)
    T = labels[rng.integers(0, len(labels), size=(60, 4))]
    T[rng.random(T.shape) < 0.2] = np.nan
    T[:, 1] = np.where(np.arange(60) % 2, "z", "é")  # a tie, broken by code points
    T[:, 2] = np.nan  # no text at all
    T[5, 3] = "".join(["a", "a"])  # a second object of a text already seen
    return T


CATEGORY_LAYOUTS = {
    **MEMORY_LAYOUTS,
    "first row missing": lambda T: np.vstack([np.full((1, 4), np.nan, dtype=object), T]),
    **odd_cell_layouts(),
}


@pytest.mark.filterwarnings("ignore:Skipping features without any observed values")
@pytest.mark.parametrize("keep_empty", [False, True])
@pytest.mark.parametrize("layout", list(CATEGORY_LAYOUTS))
def test_native_counting_matches_the_imputer(layout, keep_empty):
    T = CATEGORY_LAYOUTS[layout](category_table())
    ours = ex.CatImputer("most_frequent", np.nan)
    ours.imputer.set_params(keep_empty_features=keep_empty)
    ours.fit(T)
    theirs = SimpleImputer(strategy="most_frequent", missing_values=np.nan, keep_empty_features=keep_empty).fit(T)
    assert vars(ours.imputer).keys() == vars(theirs).keys()
    for name in ("n_features_in_", "_fit_dtype", "_fill_dtype", "indicator_"):
        assert getattr(ours.imputer, name) == getattr(theirs, name)
    got, expected = ours.imputer.statistics_, theirs.statistics_
    assert got.dtype == expected.dtype == object
    assert [type(v) for v in got] == [type(v) for v in expected]
    assert all(a is b or a == b for a, b in zip(got, expected))
    assert [v is np.nan for v in got] == [v is np.nan for v in expected]
    T_new = category_table()[::-1]
    np.testing.assert_array_equal(ours.transform(T_new).astype(str), theirs.transform(T_new).astype(str))


def test_first_object_of_a_text_is_the_statistic():
    first, second = "".join(["q", "r"]), "".join(["q", "r"])
    T = np.array([[np.nan], [first], [second], [second]], dtype=object)
    assert ex.CatImputer("most_frequent", np.nan).fit(T).imputer.statistics_[0] is first


# ---- native imputation against SimpleImputer's own transform ----------------

class NanFloat(float):
    pass


def texts_everywhere():
    T = category_table()
    T[:, 2] = "k"
    T[3, 2] = np.nan
    return T


def without_texts_in_column_2(imputer, T):
    T[:, 2] = np.nan
    return T


FITTED_STATES = {
    "plain": lambda imputer, T: T,
    "empty features kept": lambda imputer, T: imputer.set_params(keep_empty_features=True) and T,
    "a column without texts": without_texts_in_column_2,
    "pandas output": lambda imputer, T: imputer.set_output(transform="pandas") and T,
    "no copy": lambda imputer, T: imputer.set_params(copy=False) and T,
}

TRANSFORM_INPUTS = {
    **MEMORY_LAYOUTS,
    "one row": one_row,
    **odd_cell_layouts(),
    "a NaN of a float subclass": with_cell(NanFloat("nan")),
}


@pytest.mark.filterwarnings("ignore:Skipping features without any observed values")
@pytest.mark.parametrize("state", list(FITTED_STATES))
@pytest.mark.parametrize("layout", list(TRANSFORM_INPUTS))
def test_native_imputation_matches_the_imputer(layout, state):
    ours = ex.CatImputer("most_frequent", np.nan)
    theirs = SimpleImputer(strategy="most_frequent", missing_values=np.nan)
    T = texts_everywhere()  # one set of objects for both sides
    ours.fit(FITTED_STATES[state](ours.imputer, T.copy()))
    theirs.fit(FITTED_STATES[state](theirs, T.copy()))
    X_ours, X_theirs = (TRANSFORM_INPUTS[layout](T[::-1].copy()) for _ in range(2))
    got, expected = ours.transform(X_ours), theirs.transform(X_theirs)
    assert type(got) is type(expected)
    assert (got is X_ours) == (expected is X_theirs)
    if isinstance(expected, np.ndarray):
        assert got.dtype == expected.dtype
        assert (got.flags.c_contiguous, got.flags.f_contiguous) == \
            (expected.flags.c_contiguous, expected.flags.f_contiguous)
    got, expected = np.asarray(got), np.asarray(expected)
    assert got.shape == expected.shape
    # The same objects cell by cell: the statistics are the first objects seen in fit.
    assert all(a is b for a, b in zip(got.ravel(), expected.ravel()))
