"""fit_transform (scikit-learn's: fit, then transform of the same X) against
the two calls made one after the other: same arrays, state, records and
memory."""
import gc
import inspect
import logging
import pickle
import tracemalloc
import weakref

import numpy as np
import pandas as pd
import pytest
from sklearn.base import TransformerMixin, clone
from sklearn.compose import ColumnTransformer

from quarvel_libs.transformers.date_time.calendar_features import DateTransformer

STATE = ["date_column_indices", "new_column_headers_list", "columns_added_flag", "num_rows", "num_columns"]


def table(n=60, seed=0, dates=2):
    rng = np.random.default_rng(seed)
    columns = [np.arange(n).astype(object)]
    for _ in range(dates):
        d = (np.datetime64("2015-01-01") + rng.integers(0, 3000, n)).astype(str).astype(object)
        d[rng.random(n) < 0.1] = None
        columns.append(d)
    columns.append(rng.choice(["a", "b", "c"], n).astype(object))
    return np.column_stack(columns)


def same_array(a, b):
    assert type(a) is type(b) and a.dtype == b.dtype and a.shape == b.shape
    assert pd.DataFrame(a).equals(pd.DataFrame(b))
    assert [type(v) for v in a.ravel()] == [type(v) for v in b.ravel()]


def same_state(a, b):
    for name in STATE:
        assert getattr(a, name, None) == getattr(b, name, None), name
    assert set(vars(a)) == set(vars(b))
    if hasattr(b, "column_selector"):
        assert a.column_selector.columns_indices_list == b.column_selector.columns_indices_list


def timed_texts(n=60):
    X = table(n)
    X[:, 1] = [None if v is None else v + " 10:11:12" for v in X[:, 1]]
    return X


HEADERS = ["id", "start", "end", "kind"]


@pytest.mark.parametrize(
    "X, init, fit_kwargs",
    [
        (table(), {}, {}),
        (table(), {}, {"column_headers_list": HEADERS}),
        (table(), {"delete_source_columns": False}, {"column_headers_list": HEADERS}),
        (table(), {"delete_source_columns": False}, {}),
        (table(), {"options": ["Year", "Month"]}, {"column_headers_list": HEADERS}),
        (table(), {"options": ["Year"]}, {"column_headers_list": HEADERS}),  # header count unchanged
        (table(), {"options": ["Yeer", "Year"]}, {"column_headers_list": HEADERS}),  # warns
        (table(), {"options": ["Yeer"]}, {}),  # nothing valid
        (table(), {"float32_processing_flag": False}, {"column_headers_list": HEADERS}),
        (table(dates=1), {}, {"column_headers_list": ["id", "start", "kind"]}),
        (table(dates=0), {}, {"column_headers_list": ["id", "kind"]}),
        (table(), {"activate_flag": False}, {}),
        (timed_texts(), {}, {"column_headers_list": HEADERS}),
        (table(), {"missing_values_reference_list": ["?", None]}, {}),
        (table(1), {}, {}),
    ],
)
def test_fit_transform_is_fit_then_transform(X, init, fit_kwargs):
    one, two = DateTransformer(**init), DateTransformer(**init)
    before = X.copy()
    Y = one.fit_transform(X, **fit_kwargs)
    same_array(Y, two.fit(X, **fit_kwargs).transform(X))
    same_state(one, two)
    assert pd.DataFrame(X).equals(pd.DataFrame(before))
    # A later transform of other rows runs as it always does.
    Z = table(seed=1, dates=X.shape[1] - 2) if X.shape[0] > 1 else X
    same_array(one.transform(Z), two.transform(Z))


def test_mixin_calls_fit_then_transform_of_the_same_X():
    # What fit hands to transform rests on this line of scikit-learn's mixin.
    source = inspect.getsource(inspect.unwrap(TransformerMixin.fit_transform))
    assert "return self.fit(X, **fit_params).transform(X)" in source
    assert "return self.fit(X, y, **fit_params).transform(X)" in source


class CountingTransform(DateTransformer):
    calls = 0

    def transform(self, X):
        CountingTransform.calls += 1
        return super().transform(X)


class ChangingFit(DateTransformer):
    def fit(self, X, y=None, **kwargs):
        super().fit(X, y, **kwargs)
        X[0, 1] = "2030-06-15"
        return self


def test_subclasses_and_changes_after_fit_run_the_aggregation_again():
    X = table()
    Y = CountingTransform().fit_transform(X, column_headers_list=HEADERS)
    same_array(Y, DateTransformer().fit(X, column_headers_list=HEADERS).transform(X))
    assert CountingTransform.calls == 1
    X = table()
    Y = ChangingFit().fit_transform(X)
    assert 2030 in list(Y[0])
    same_array(Y, DateTransformer().fit(table()).transform(X))
    # The same by hand: fit, a change, transform.
    X = table()
    t = DateTransformer().fit(X)
    X[0, 1] = "2030-06-15"
    assert 2030 in list(t.transform(X)[0])


def test_column_transformer_fit_transform():
    X = table(200)
    make = lambda: ColumnTransformer([("dates", DateTransformer(), [1, 2]), ("rest", "passthrough", [0, 3])])
    same_array(make().fit_transform(X), make().fit(X).transform(X))


@pytest.mark.parametrize("level", [logging.DEBUG, logging.WARNING])
@pytest.mark.parametrize("options", [["all"], ["Yeer", "Year"], ["Yeer"]])
def test_records_as_many_as_fit_then_transform(caplog, level, options):
    X = table()
    with caplog.at_level(level, logger="quarvel_libs"):
        DateTransformer(options=options).fit_transform(X)
        together = [r.getMessage() for r in caplog.records]
        caplog.clear()
        DateTransformer(options=options).fit(X).transform(X)
        apart = [r.getMessage() for r in caplog.records]
    assert together == apart


def traced_growth(call):
    gc.collect()
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        kept = call()
        gc.collect()
        return tracemalloc.get_traced_memory()[0] - before, kept
    finally:
        tracemalloc.stop()


def test_nothing_kept_beyond_the_call():
    X = table(20000)
    DateTransformer().fit_transform(X)  # first-use caches of the libraries
    # The aggregated array is 20000 x 20 objects: 3.2 MB of pointers alone.
    grown, fitted = traced_growth(lambda: DateTransformer().fit(X))
    assert grown < 500_000
    grown, Y = traced_growth(lambda: DateTransformer(options=["Year", "Month"]).fit_transform(X))
    alive = weakref.ref(Y)
    del Y
    gc.collect()
    assert alive() is None
    t = DateTransformer()
    t.fit_transform(X)
    same_state(pickle.loads(pickle.dumps(t)), DateTransformer().fit(X))
    assert clone(t).get_params() == DateTransformer().get_params()
    assert set(vars(t)) == set(vars(DateTransformer().fit(X)))


class CountedName(str):
    compared = 0

    def __eq__(self, other):
        CountedName.compared += 1
        return str.__eq__(self, other)

    __hash__ = str.__hash__


def test_options_with_code_of_their_own_run_it_as_often():
    X = table()
    counts = []
    for run in (lambda t: t.fit_transform(X), lambda t: t.fit(X).transform(X)):
        CountedName.compared = 0
        run(DateTransformer(options=[CountedName("Year"), "Month"]))
        counts.append(CountedName.compared)
    assert counts[0] == counts[1] > 0
