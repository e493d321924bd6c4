"""DateTransformer.fit_transform and its uncopied selection against the
mixin's fit(X).transform(X) and the selector's own copy."""
import numpy as np
import pytest

import quarvel_libs.transformers.exportable as ex
from quarvel_libs.transformers.date_time.calendar_features import DateTransformer


def table(n=60, seed=0, missing=True, constant_dates=False):
    rng = np.random.default_rng(seed)
    dates = (np.datetime64("2015-01-01") + rng.integers(0, 3000, n)).astype(str).astype(object)
    if constant_dates:
        dates[:] = "2020-02-02"
    if missing:
        dates[::7] = None
    return np.column_stack([np.arange(n).astype(object), dates, rng.normal(size=n).round(2).astype(object)])


class Subclass(DateTransformer):
    pass


SETUPS = {
    "every column kept": (DateTransformer, {"column_headers_list": ["id", "d", "x"]}, table()),
    "constant parts dropped": (DateTransformer, {"column_headers_list": ["id", "d", "x"]}, table(missing=False)),
    "constant dates": (DateTransformer, {"column_headers_list": ["id", "d", "x"]}, table(constant_dates=True)),
    "no headers": (DateTransformer, {}, table()),
    "source kept, one option": (DateTransformer, {"options": ["Year"], "delete_source_columns": False,
                                                  "column_headers_list": ["id", "d", "x"]}, table()),
    "no date column": (DateTransformer, {"column_headers_list": ["a", "b"]}, table()[:, [0, 2]]),
    "switched off": (DateTransformer, {"activate_flag": False}, table()),
    "subclass": (Subclass, {"column_headers_list": ["id", "d", "x"]}, table()),
}


def state(t):
    selector = getattr(t, "column_selector", None)
    return (t.new_column_headers_list, t.columns_added_flag, t.date_column_indices,
            None if selector is None else (selector.columns_selected_flag, selector.n_features_in_,
                                           selector.columns_indices_list))


def same_array(a, b):
    return (type(a) is type(b) and a.dtype == b.dtype and a.shape == b.shape and
            a.strides == b.strides and a.flags.c_contiguous == b.flags.c_contiguous and
            a.flags.owndata == b.flags.owndata and (a.base is None) == (b.base is None) and
            (a.base is None or (a.base.shape, a.base.strides) == (b.base.shape, b.base.strides)) and
            all(x is y or x == y or (x != x and y != y) for x, y in zip(a.ravel(), b.ravel())))


@pytest.mark.parametrize("name", list(SETUPS))
def test_fit_transform_is_fit_then_transform(name):
    cls, params, X = SETUPS[name]
    one = cls(**params)
    got = one.fit_transform(X)
    two = cls(**params)
    expected = two.fit(X).transform(X)
    assert same_array(got, expected)
    assert state(one) == state(two)
    # New rows go through the same fitted state.
    assert same_array(one.transform(X[:20]), two.transform(X[:20]))


@pytest.mark.parametrize("name", ["every column kept", "no headers", "constant parts dropped"])
def test_uncopied_selection_matches_the_selectors_copy(monkeypatch, name):
    cls, params, X = SETUPS[name]
    fast = cls(**params).fit(X)
    got = fast.transform(X)
    # A rebound numpy_select_columns is obeyed, which forces the selector's own transform.
    original = ex.numpy_select_columns
    monkeypatch.setattr(ex, "numpy_select_columns", lambda *a, **k: original(*a, **k))
    slow = cls(**params).fit(X)
    expected = slow.transform(X)
    assert same_array(got, expected) and state(fast) == state(slow)


def test_fit_params_go_through_the_mixin():
    X = table()
    got = DateTransformer().fit_transform(X, column_headers_list=["id", "d", "x"])
    expected = DateTransformer().fit(X, column_headers_list=["id", "d", "x"]).transform(X)
    assert same_array(got, expected)
    with pytest.raises(IndexError):
        DateTransformer().fit_transform(np.array(["2020-01-01"] * 3, dtype=object))
