import copy
import inspect
import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.pipeline import Pipeline
from sklearn.utils import get_tags

from quarvel_libs.transformers.date_time import calendar_features
from quarvel_libs.transformers.date_time.calendar_features import DateTransformer
from quarvel_libs.transformers.exportable import ColumnSelector, NumpyReplaceMissingValues
from quarvel_libs.utils.array_kit import global_missing_values_reference_list

HEADERS = ["id", "order_date", "amount"]
PARTS = ["FloatTimestamp", "Year", "Month", "Week", "DayOfYear", "DayOfMonth", "DayOfWeek", "Hour", "Minute", "Second"]


def orders(n=40, seed=0):
    rng = np.random.default_rng(seed)
    dates = (np.datetime64("2015-01-01") + rng.integers(0, 3000, n)).astype(str).astype(object)
    return np.column_stack([np.arange(n).astype(object), dates, rng.normal(size=n).round(2).astype(object)])


def generated(k, part):
    return f"NewDateFeature_{k}_{part}(order_date)"


def test_class_shape():
    assert DateTransformer.__doc__ == (
        "\n    Detects date columns on an input array and adds new feature columns for each detected date column\n    "
    )
    assert str(inspect.signature(DateTransformer.__init__)) == (
        "(self, options=None, delete_source_columns=True, column_headers_list=None, "
        "missing_values_reference_list=None, activate_flag=True, float32_processing_flag=True)"
    )
    assert str(inspect.signature(DateTransformer.fit)) == (
        "(self, X: numpy.ndarray, y: numpy.ndarray = None, column_headers_list: list = None, "
        "missing_values_reference_list: list = None) -> 'DateTransformer'"
    )
    assert [k for k in vars(calendar_features) if not k.startswith("__")] == [
        "np", "BaseEstimator", "TransformerMixin", "DateDatasetDetector", "apply_date_aggregations",
        "ColumnSelector", "global_missing_values_reference_list", "get_constant_column_indices_missingvalues",
        "transform_row", "DateTransformer",
    ]


def test_defaults():
    t = DateTransformer()
    assert t.options == ["all"] and t.column_headers_list == [] and t.date_column_indices == []
    assert t.missing_values_reference_list is global_missing_values_reference_list
    assert t.get_params()["options"] == ["all"] and t.columns_added_flag is False
    options = []
    assert DateTransformer(options=options).options is options


def test_headers_keep_the_informative_columns():
    X = orders()
    t = DateTransformer().fit(X, column_headers_list=HEADERS)
    assert t.date_column_indices == [1] and (t.num_rows, t.num_columns) == (40, 3)
    assert t.column_selector.columns_indices_list == list(range(9))
    Y = t.transform(X)
    assert Y.shape == (40, 9) and t.columns_added_flag is True
    assert t.new_column_headers_list == ["id", "amount"] + [generated(k, p) for k, p in enumerate(PARTS[:7])]
    parsed = pd.to_datetime(X[:, 1])
    assert Y[:, 3].tolist() == parsed.year.tolist() and Y[:, 8].tolist() == parsed.day_of_week.tolist()
    assert Y[:, 0].tolist() == X[:, 0].tolist()


def test_kept_source_columns_and_single_option():
    X = orders()
    t = DateTransformer(delete_source_columns=False).fit(X, column_headers_list=HEADERS)
    assert t.column_selector.columns_indices_list == [0, 1, 2] + list(range(3, 10))
    assert t.transform(X).shape == (40, 10)
    t = DateTransformer(options=["Year"]).fit(X, column_headers_list=HEADERS)
    assert not hasattr(t, "column_selector")
    Y = t.transform(X)
    assert Y.tolist() == np.column_stack([X[:, [0, 2]], pd.to_datetime(X[:, 1]).year]).tolist()
    assert t.new_column_headers_list is t.column_headers_list and t.columns_added_flag is False


def test_without_headers_every_column_comes_back():
    X = orders()
    t = DateTransformer().fit(X)
    assert not hasattr(t, "column_selector")
    assert t.transform(X).shape == (40, 12)
    assert t.new_column_headers_list == [] and t.columns_added_flag is False


def test_off_no_dates_and_not_fitted():
    X = orders()
    t = DateTransformer(activate_flag=False).fit(X, column_headers_list=HEADERS)
    assert (t.num_rows, t.num_columns) == (40, 3) and t.date_column_indices == []
    assert t.transform(X) is X
    numbers = np.arange(12.0).reshape(4, 3)
    t = DateTransformer().fit(numbers, column_headers_list=HEADERS)
    assert t.date_column_indices == [] and t.transform(numbers) is numbers and t.columns_added_flag is False
    assert DateTransformer().transform(X) is X


@pytest.mark.parametrize(
    "call, error, match",
    [
        (lambda X: DateTransformer().fit(X, column_headers_list=tuple(HEADERS)), TypeError, "column_headers_list"),
        (lambda X: DateTransformer().fit(X, missing_values_reference_list=global_missing_values_reference_list),
         TypeError, "missing_values_reference_list"),
        (lambda X: DateTransformer().transform(X[:, 0]), AssertionError,
         "^X should be 2 dimentional but given: 1 dimentions.$"),
        (lambda X: DateTransformer().fit(X[:, 0]), IndexError, None),
        (lambda X: DateTransformer().fit(X[:, :2], column_headers_list=["id"]), IndexError, None),
    ],
)
def test_refused_inputs(call, error, match):
    with pytest.raises(error, match=match):
        call(orders())


def test_given_lists_are_held_by_reference():
    headers, markers = list(HEADERS), ["?"]
    t = DateTransformer().fit(orders(), column_headers_list=headers, missing_values_reference_list=markers)
    assert t.column_headers_list is headers and t.missing_values_reference_list is markers


def test_pickle_clone_copy_and_pipeline():
    X = orders()
    t = DateTransformer(options=["all"]).fit(X, column_headers_list=list(HEADERS))
    expected = t.transform(X)
    for other in (pickle.loads(pickle.dumps(t)), copy.deepcopy(t)):
        np.testing.assert_array_equal(other.transform(X), expected)
    c = clone(t)
    assert c.get_params() == t.get_params() and not hasattr(c, "column_selector")
    pipe = Pipeline([("missing", NumpyReplaceMissingValues(["?"])), ("dates", DateTransformer())])
    assert pipe.fit(X).transform(X).shape == (40, 12)  # fitted as the last step
    assert pickle.loads(pickle.dumps(pipe)).transform(X).shape == (40, 12)


def test_end_to_end_on_new_rows():
    rng = np.random.default_rng(1)
    n = 200
    train = np.column_stack([
        rng.choice(["red", "green", "blue"], n).astype(object),
        (np.datetime64("2018-01-01T00:00") + rng.integers(0, 10**6, n).astype("m8[m]")).astype(str).astype(object),
        rng.integers(0, 100, n).astype(str).astype(object),
        (np.datetime64("2020-01-01") + rng.integers(0, 700, n)).astype(str).astype(object),
    ])
    train[::17, 3] = ""  # pandas reads the empty text as a missing time
    headers = ["colour", "seen_at", "count", "due"]
    t = DateTransformer().fit(train, column_headers_list=headers)
    assert t.date_column_indices == [1, 3]
    new = train[:5].copy()
    new[:, 1] = ["2030-05-06T07:08", "2017-01-01T00:00", "2019-02-03T04:05", "2021-12-31T23:59", "2022-01-01T00:00"]
    new[:, 3] = ["2024-02-29", "", "2021-01-01", "2020-06-15", "2023-03-03"]
    Y = t.transform(new)
    names = t.new_column_headers_list
    # Only seen_at's seconds are constant: due's missing times give NaN beside its zeros.
    assert names[:2] == ["colour", "count"] and len(names) == Y.shape[1] == 2 + 2 * 10 - 1
    assert "NewDateFeature_18_Second(seen_at)" not in names and "NewDateFeature_17_Minute(due)" in names
    seen, due = pd.to_datetime(new[:, 1]), pd.to_datetime(new[:, 3])
    column = {name: Y[:, i].tolist() for i, name in enumerate(names)}
    assert column["NewDateFeature_2_Year(seen_at)"] == seen.year.tolist()
    assert column["NewDateFeature_1_FloatTimestamp(due)"][0] == float(np.float32(due[0].value / 1e9))
    assert np.isnan(column["NewDateFeature_3_Year(due)"][1])
    assert column["NewDateFeature_7_Week(due)"][0] == 9
    assert column["colour"] == new[:, 0].tolist()


def test_sklearn_tags():
    tags = get_tags(DateTransformer())
    assert tags.transformer_tags is not None
    assert tags.input_tags.allow_nan and tags.input_tags.string and not tags.input_tags.sparse


BASE_ORDER = "bases BaseEstimator, TransformerMixin in this order"
CONSTRUCTOR_WORK = "the constructor replaces None defaults and sets three result attributes"
PUBLIC_FITTED = "fit records num_rows and num_columns, public names without trailing underscore"
NO_VALIDATION = "fit reads X.shape and profiles X directly: no input validation, no n_features_in_"
DIMENSIONS = "fit reads X.shape[1] (IndexError) and transform asserts two dimensions"
NO_WIDTH_CHECK = "transform aggregates any width: without date columns it returns X itself"
DATE_ROW = {
    "check_mixin_order": BASE_ORDER,
    "check_no_attributes_set_in_init": CONSTRUCTOR_WORK,
    "check_parameters_default_constructible": CONSTRUCTOR_WORK,
    "check_dont_overwrite_parameters": PUBLIC_FITTED,
    "check_n_features_in_after_fitting": NO_VALIDATION,
    "check_n_features_in": NO_VALIDATION,
    "check_complex_data": NO_VALIDATION,
    "check_estimators_empty_data_messages": NO_VALIDATION,
    "check_estimator_sparse_tag": NO_VALIDATION,
    "check_estimator_sparse_array": NO_VALIDATION,
    "check_estimator_sparse_matrix": NO_VALIDATION,
    "check_transformer_data_not_an_array": NO_VALIDATION,
    "check_transformers_unfitted": NO_WIDTH_CHECK,
    "check_transformer_general": NO_WIDTH_CHECK,
    "check_fit1d": DIMENSIONS,
    "check_fit2d_predict1d": DIMENSIONS,
}


def test_only_the_listed_estimator_checks_fail(estimator_checks):
    estimator_checks.assert_fail_exactly(DateTransformer(), DATE_ROW)
