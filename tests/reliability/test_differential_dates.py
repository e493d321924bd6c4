"""The date transformers' native fast paths give, bit for bit, what their
general steps give.

Fast paths (call: what runs natively [source]; how the test turns it off):
- apply_date_aggregations: the extractor chain in one pass, each column parsed
  once [one_pass.cpp, aggregations.cpp]; rebinds
  YearExtractTransformer.__init__ (an original constructor).
- DateTransformer.fit_transform: fit's aggregation handed over to transform
  [date_transformer.cpp]; rebinds apply_date_aggregations.
"""
import numpy as np
from hypothesis import example, given
from hypothesis import strategies as st

import quarvel_libs.transformers.date_time.calendar_features as cf
import quarvel_libs.transformers.date_time.calendar_ops as co
from differential import array_recipe, cells, compare, fuzz, general_path, on, views

OPTIONS = ["Year", "Month", "Day", "Hour", "Minute", "Second", "DayOfWeek", "DayOfYear", "Week", "FloatTimestamp",
           "Timestamp", "Datetime", "all", "Yeer"]
DATES = ["2020-01-02", "2021-03-04 05:06:07", "1999-12-31T23:59:59", "2020-02-29", "2020-01-02T00:00:00+01:00",
         "2020-01-02T00:00:00-05:00", "2020-01-02 00:00:00Z", "2020-13-01", "01/02/2020", "1677-09-21", "2262-04-12",
         None, np.nan, "?", ""]


def date_cells():
    return st.sampled_from(DATES) | cells("sifn", mutate=False)


def date_tables():
    """Mostly date texts, with a numeric and a label column beside them."""
    return array_recipe(st.sampled_from(DATES[:7]) | date_cells(), ndim=(2,), min_rows=1, max_rows=10, max_cols=3)


@views()
@fuzz
@example(X=(["2020-01-02"] * 4, (2, 2), "fortran", object), columns=[0], options=["Year"], delete=False,
         headers=False, one_type=False, float32=False)
@given(X=date_tables(), columns=st.lists(st.integers(0, 2), min_size=1, max_size=2, unique=True),
       options=st.lists(st.sampled_from(OPTIONS), min_size=1, max_size=3), delete=st.booleans(),
       headers=st.booleans(), one_type=st.booleans(), float32=st.booleans())
def test_apply_date_aggregations(subclasses, X, columns, options, delete, headers, one_type, float32):
    width = X[1][1]
    columns = [j for j in columns if j < width] or [0]

    def call(Xb):
        names = [f"h{j}" for j in range(width)] if headers else None
        return co.apply_date_aggregations(Xb, columns, list(options), delete, names, one_type, float32)

    compare(on(X, subclasses, call), lambda: general_path(co, "YearExtractTransformer.__init__"))


@views()
@fuzz
@given(X=date_tables(), options=st.none() | st.lists(st.sampled_from(OPTIONS), min_size=1, max_size=3),
       delete=st.booleans(), float32=st.booleans(), markers=st.sampled_from([None, ["?", None], ["", np.nan]]))
def test_date_transformer_fit_transform(subclasses, X, options, delete, float32, markers):
    def call(Xb):
        t = cf.DateTransformer(options=options, delete_source_columns=delete, float32_processing_flag=float32,
                               missing_values_reference_list=None if markers is None else list(markers))
        return t.fit_transform(Xb), t

    compare(on(X, subclasses, call), lambda: general_path(cf, "apply_date_aggregations"))
