"""The date options against pandas itself: each extractor's function written
out with pd.to_datetime, chained with np.column_stack as the extractors are."""
import datetime

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.transformers.date_time.calendar_ops import apply_date_aggregations


def _week(t):
    week = t.isocalendar().week
    return week.to_numpy(dtype="float64" if week.isna().any() else "int64", na_value=np.nan)


def _utc_values(t):
    # .values of an aware index: its UTC instants (pandas 3.1 asks for this spelling)
    return t.tz_convert(None).to_numpy() if t.tz is not None else t.values


def _to_datetime(x):
    # The date features count nanoseconds, which pandas 3 gives texts and
    # datetime64 objects only when asked.
    return pd.to_datetime(x).as_unit("ns")


PANDAS_FUNCTIONS = [  # the fourteen options in running order, FloatTimestamp as 32-bit seconds
    lambda x: _to_datetime(x),
    lambda x: _utc_values(_to_datetime(x)).astype(np.float64),
    lambda x: _utc_values(_to_datetime(x)).astype(np.int64),
    lambda x: _to_datetime(x).asi8,
    lambda x: (_to_datetime(x).tz_localize(None) - datetime.datetime(1970, 1, 1)).total_seconds().astype(
        np.float32),
    lambda x: _to_datetime(x).year,
    lambda x: _to_datetime(x).month,
    lambda x: _week(_to_datetime(x)),
    lambda x: _to_datetime(x).day_of_year,
    lambda x: _to_datetime(x).day,
    lambda x: _to_datetime(x).day_of_week,
    lambda x: _to_datetime(x).hour,
    lambda x: _to_datetime(x).minute,
    lambda x: _to_datetime(x).second,
]


def _outcome(run):
    try:
        return run()
    except Exception as error:  # the same error, same text
        return type(error), str(error)


def _by_pandas(X, indices):
    for function in PANDAS_FUNCTIONS:
        for c in indices:
            X = np.column_stack((X, function(X[:, c])))
    return X


def _with_ids(*columns):
    n = len(columns[0])
    X = np.empty((n, len(columns) + 1), dtype=object)
    X[:, 0] = np.arange(n)
    for j, values in enumerate(columns, 1):
        for i, v in enumerate(values):
            X[i, j] = v
    return X


_rng = np.random.default_rng(7)
_many = (np.datetime64("1970-01-01") + _rng.integers(-100000, 100000, 5000)).astype(str).astype(object)
_many_missing = _many.copy()
_many_missing[-1] = None

EDGES = {
    "range_and_leap_days": _with_ids(["1678-01-01", "2261-12-31", "2000-02-29", "1900-02-28", None]),
    "times_before_1970": _with_ids(["1969-12-31 23:59:59", "1700-03-01 12:00:00", ""]),
    "iso_weeks_at_year_ends": _with_ids(["2021-01-03", "2020-12-28", "2024-12-30", "2027-01-01", "2010-01-03"]),
    "feb_30_later": _with_ids(["2021-01-01", "2021-02-30"]),
    "feb_30_first": _with_ids(["2021-02-30", "2021-01-01"]),
    "beyond_range": _with_ids(["2262-04-12", "2000-01-01"]),
    "whitespace": _with_ids([" 2021-01-01", "2021-01-02"]),
    "offsets": _with_ids(["2021-01-01T00:00:00+01:00", "2021-06-01T00:00:00+01:00"]),
    "fractions": _with_ids(["2021-01-01 00:00:00.5", "2021-01-02 00:00:00.25"]),
    "time_after_date": _with_ids(["2021-01-01", "2021-01-02 10:00:00"]),
    "T_then_space": _with_ids(["2021-01-01T10:00:00", "2021-01-02 10:00:00"]),
    "objects": _with_ids([np.datetime64("2021-01-02T03:04:05"), pd.Timestamp("2021-01-01"), pd.NaT]),
    "aware_timestamps": _with_ids([pd.Timestamp("2021-01-01", tz="UTC"), pd.Timestamp("2021-07-01", tz="UTC")]),
    "nat_text_and_numpy_nan": _with_ids(["NaT", np.float64("nan"), "2021-01-01"]),
    "numbers": _with_ids([10**18, 2 * 10**18]),
    "one_row_two_columns": _with_ids(["2021-01-01"], ["2021-05-06 07:08:09"]),
    "many_rows_missing_last": _with_ids(_many_missing, _many),
}


@pytest.mark.filterwarnings("ignore:Could not infer format:UserWarning")
@pytest.mark.parametrize("X", EDGES.values(), ids=EDGES.keys())
def test_every_option_gives_what_pandas_gives(X):
    indices = list(range(1, X.shape[1]))
    ours = _outcome(lambda: apply_date_aggregations(X, indices, ["all"], delete_source_columns=False,
                                                    one_timestamp_type_flag=False)[0])
    theirs = _outcome(lambda: _by_pandas(X, indices))
    if isinstance(theirs, tuple):
        assert ours == theirs
        return
    assert ours.shape == theirs.shape and ours.dtype == theirs.dtype
    for a, b in zip(ours.ravel(), theirs.ravel()):
        assert a is b or (type(a) is type(b) and (a == b or (a != a and b != b))), (a, b)
