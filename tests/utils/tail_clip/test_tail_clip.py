import warnings

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import tail_clip as tc


def frame(**columns):
    return pd.DataFrame(columns)


def test_load_binds_names_in_order():
    assert [n for n in vars(tc) if not n.startswith("__")] == ["np", "pd", "calculate_IQR", "calculate_boundaries",
                                                               "remove_outliers"]


def test_quartiles_and_fences_per_column():
    data = frame(a=[1, 2, 3, 4, 100], b=[-100, 1, 2, 3, 4])
    q1, q3, iqr = tc.calculate_IQR(data)
    assert q1.tolist() == [2.0, 1.0] and q3.tolist() == [4.0, 3.0] and iqr.tolist() == [2.0, 2.0]
    lower, upper = tc.calculate_boundaries(data, IQR_adjusted=False)
    assert lower.tolist() == [-1.0, -2.0] and upper.tolist() == [7.0, 6.0]
    lower, upper = tc.calculate_boundaries(data)
    assert list(lower.index) == ["a", "b"]
    np.testing.assert_allclose(lower, [1.421564, -18.794512], rtol=1e-6)
    np.testing.assert_allclose(upper, [23.683887, 3.575606], rtol=1e-6)


def test_fences_of_a_series_are_scalars():
    lower, upper = tc.calculate_boundaries(pd.Series([1, 2, 3, 4, 100]))
    assert np.isscalar(lower) and lower == pytest.approx(1.421564) and upper == pytest.approx(23.683887)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        lower, upper = tc.calculate_boundaries(pd.Series([5] * 7 + [9]))
    assert np.isnan(lower) and np.isnan(upper)
    assert tc.calculate_boundaries(pd.Series([5] * 7 + [9]), IQR_adjusted=False) == (5.0, 5.0)


def test_boundaries_use_the_module_functions(monkeypatch):
    monkeypatch.setattr(tc, "calculate_IQR", lambda data, lq, uq: (lq, uq, 1.0))
    assert tc.calculate_boundaries(None, 0.1, 0.9, False) == (0.1 - 1.5, 0.9 + 1.5)


@pytest.mark.parametrize(
    "values, kwargs, expected",
    [([1, 2, 3, 4, 100], {}, [np.nan, 2, 3, 4, np.nan]),
     ([1, 2, 3, 4, 100], {"IQR_adjusted": False}, [1, 2, 3, 4, np.nan]),
     ([5] * 7 + [9], {}, [5] * 7 + [9]),
     ([5] * 7 + [9], {"IQR_adjusted": False}, [5] * 7 + [np.nan]),
     ([3.0] * 5, {}, [3.0] * 5),
     ([3.0] * 5, {"IQR_adjusted": 0}, [3.0] * 5)],
)
def test_outliers_become_nan_in_place(values, kwargs, expected):
    data = frame(a=values, s=["x"] * len(values))
    with warnings.catch_warnings():
        warnings.simplefilter("error", FutureWarning)
        assert tc.remove_outliers(data, ["a", "s"], **kwargs) is data
    np.testing.assert_array_equal(data["a"].to_numpy(dtype=float), np.array(expected, dtype=float))
    assert data["s"].tolist() == ["x"] * len(values)


@pytest.mark.filterwarnings("error")  # pandas 3.1 deprecates the keyword that drops in place
def test_rows_with_an_outlier_are_dropped_in_place():
    data = frame(a=[1, 2, 3, 4, 100], b=[0.0, 0.0, 0.0, 0.0, 0.0])
    assert tc.remove_outliers(data, ["a", "b"], replace_with_nan=False) is data
    assert list(data.index) == [1, 2, 3] and data["a"].tolist() == [2, 3, 4]
    data = frame(a=[1.0, 2, 3, 4, 5], b=[-100, 1, 2, 3, 4])
    tc.remove_outliers(data, ["b", "a"], replace_with_nan=False)
    assert list(data.index) == [1, 2, 3]


@pytest.mark.filterwarnings("error")  # pandas 3.1 deprecates the keyword that drops in place
def test_repeated_labels_lose_only_outlier_rows():
    data = pd.DataFrame({"a": [1, 2, 3, 4, 100], "t": list("vwxyz")}, index=["p", "q", "q", "r", "r"])
    tc.remove_outliers(data, ["a"], replace_with_nan=False)
    assert list(data.index) == ["q", "q", "r"] and data["t"].tolist() == ["w", "x", "y"]


def test_only_the_six_numeric_dtypes_are_examined():
    data = frame(u=np.array([1, 2, 3, 4, 200], dtype="uint8"), b=[True] * 4 + [False],
                 i8=np.array([1, 2, 3, 4, 100], dtype="int8"), f=np.array([1, 2, 3, 4, 100], dtype="float32"))
    before = data.copy()
    tc.remove_outliers(data, ["u", "b", "i8", "f", "f", "missing"], IQR_adjusted=False)
    pd.testing.assert_frame_equal(data.drop(columns="f"), before.drop(columns="f"))
    assert np.isnan(data["f"].iloc[4]) and data["f"].dtype == np.float32


@pytest.mark.parametrize(
    "data, columns, error, message",
    [(np.arange(3), ["a"], TypeError, "Data type <class 'numpy.ndarray'> is not supported. Use Pandas DataFrame."),
     (frame(a=[1]), ("a",), TypeError, "Argument 'columns' has incorrect type (expected list, got tuple)"),
     (frame(a=[1]), pd.Index(["a"]), TypeError, "Argument 'columns' has incorrect type (expected list, got Index)"),
     (frame(a=[1]), None, TypeError, "'NoneType' object is not iterable"),
     (frame(a=["x"], b=[1]), ["a", "c"], ValueError, "Numerical columns names are missing."),
     (frame(a=[1]), [], ValueError, "Numerical columns names are missing.")],
)
def test_remove_outliers_errors_leave_the_frame_alone(data, columns, error, message):
    before = data.copy()
    with pytest.raises(error) as info:
        tc.remove_outliers(data, columns)
    assert str(info.value) == message
    assert (data == before).all(axis=None)


def level_by_level_boundaries(data, lower_q=0.25, upper_q=0.75, IQR_adjusted=True):
    q3 = data.quantile(upper_q)
    q1 = data.quantile(lower_q)
    iqr = q3 - q1
    if not IQR_adjusted:
        return q1 - 1.5 * iqr, q3 + 1.5 * iqr
    q2, q875, q125 = data.quantile(0.5), data.quantile(0.875), data.quantile(0.125)
    mc = (((q3 - q2) - (q2 - q1)) / (q3 - q1) + ((q875 - q2) - (q2 - q125)) / (q875 - q125)) / 2
    if isinstance(mc, pd.Series):
        a = pd.Series([-3.5 if v >= 0 else -4 for v in mc], index=mc.index)
        b = pd.Series([4 if v >= 0 else 3.5 for v in mc], index=mc.index)
    else:
        a, b = (-3.5, 4) if mc >= 0 else (-4, 3.5)
    return q1 - 1.5 * np.exp(a * mc) * iqr, q3 + 1.5 * np.exp(b * mc) * iqr


RNG = np.random.default_rng(5)
SAMPLES = [
    frame(a=[1, 2, 3, 4, 100], b=[-100.0, 1, 2, 3, 4]),
    frame(a=RNG.standard_normal(1001), b=RNG.integers(0, 7, 1001), c=np.where(RNG.random(1001) < 0.1, np.nan, 1.5)),
    frame(a=np.array([5] * 7 + [9], dtype="int16"), b=np.arange(8, dtype="float32")),
    frame(a=[np.nan, np.nan, 1.0]),
    frame(a=RNG.exponential(size=97)),
    pd.Series(RNG.standard_normal(50)),
    pd.Series([3, 1, 2]),
]


class FrameKind(pd.DataFrame):
    pass


@pytest.mark.parametrize("data", SAMPLES)
@pytest.mark.parametrize("levels", [(0.25, 0.75), (0.1, 0.9), (0.9, 0.1), (0, 1), (0.5, 0.5)])
@pytest.mark.parametrize("adjusted", [True, False])
def test_fences_match_level_by_level_quantiles(data, levels, adjusted):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        ours = tc.calculate_boundaries(data, *levels, adjusted)
        expected = level_by_level_boundaries(data, *levels, adjusted)
        iqr = tc.calculate_IQR(data, *levels)
    expected_iqr = (data.quantile(levels[0]), data.quantile(levels[1]))
    for got, want in zip(list(ours) + list(iqr[:2]), list(expected) + list(expected_iqr)):
        if isinstance(want, pd.Series):
            pd.testing.assert_series_equal(got, want, check_exact=True)
        else:
            assert type(got) is type(want) and (got == want or (np.isnan(got) and np.isnan(want)))


def test_fences_of_other_kinds_ask_level_by_level():
    asked = []

    class Recording(FrameKind):
        def quantile(self, q=0.5, **kwargs):
            if not isinstance(q, list):  # pandas answers one level through a list of one
                asked.append(q)
            return super().quantile(q, **kwargs)

    data = Recording({"a": [1.0, 2, 3, 4, 100]})
    lower, upper = tc.calculate_boundaries(data)
    assert asked == [0.75, 0.25, 0.5, 0.875, 0.125]
    assert lower.tolist() == pytest.approx([1.421564]) and upper.tolist() == pytest.approx([23.683887])
    with pytest.raises(ValueError):
        tc.calculate_boundaries(frame(a=[1.0, 2.0]), 1.5)
