"""The date path on the forms real tables hold: detection, fit and transform
agree, on the native route and on pandas' route alike."""

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.detectors.date_time import calendar_probe
from quarvel_libs.transformers.date_time import clock_parts
from quarvel_libs.transformers.date_time.calendar_features import DateTransformer
from quarvel_libs.transformers.date_time.calendar_ops import apply_date_aggregations
from quarvel_libs.transformers.exportable import NumpyReplaceMissingValues
from testkit import load_demo

# pandas' own FutureWarning about mixed time zones must not reach the user.
pytestmark = pytest.mark.filterwarnings("error::FutureWarning")

T = pd.Timestamp
HEADERS = ["id", "d", "amount"]
MIXED = ["2023-05-25T17:54:35+02:00", "2022-09-20T12:17:15-04:00"]

# name: (entries repeated down the column, detected, (year, hour) of the first row when detected)
FORMS = {
    "iso_z": (["2023-05-25T17:54:35Z", "2022-09-20T12:17:15Z"], True, (2023, 17)),
    "iso_fractions": (["2023-05-25T17:54:35.250", "2022-09-20T12:17:15.5"], True, (2023, 17)),
    # one offset: the fields of local times; different offsets: of UTC instants
    "iso_one_offset": (["2023-05-25T17:54:35+02:00", "2022-09-20T12:17:15+02:00"], True, (2023, 17)),
    "iso_mixed_offsets": (MIXED + ["2021-01-01T00:00:00Z"], True, (2023, 15)),
    "iso_alternating_offsets": (MIXED, True, (2023, 15)),
    # "Z", "+00:00" and "-00:00" are one zone, UTC
    "iso_utc_offsets": (["2023-05-25T17:54:35+00:00", "2022-09-20T12:17:15Z", "2021-01-01T00:00:00-00:00"], True,
                        (2023, 17)),
    "iso_offset_fractions": (["2023-05-25 17:54:35.25+05:30", "2022-09-20 12:17:15.123456789+05:30"], True,
                             (2023, 17)),
    # a real repository's history holds such an offset; pandas cannot read it
    "iso_malformed_offset": (["2023-05-25T17:54:35+02:00", "2022-09-20T12:17:15+518:00"], False, None),
    "rfc_one_offset": (["Tue, 20 Sep 2022 12:17:15 +0200", "Thu, 25 May 2023 17:54:35 +0200",
                        "Fri, 01 Jan 2021 00:00:00 +0200"], True, (2022, 12)),
    "rfc_mixed_offsets": (["Tue, 20 Sep 2022 12:17:15 -0400", "Thu, 25 May 2023 17:54:35 +0200",
                           "Fri, 01 Jan 2021 00:00:00 +0000"], True, (2022, 16)),
    # pandas guesses a full month name from "May" and then cannot read "Sep"
    "rfc_full_month_first": (["Thu, 25 May 2023 17:54:35 +0200", "Tue, 20 Sep 2022 12:17:15 -0400"], False, None),
    "gaps": (["2023-05-25 17:00:00", None, np.nan, "", "?", "2021-01-01 10:00:00"], True, (2023.0, 17.0)),
    "sentinel_high": (["2023-05-25", "9999-12-31"], False, None),
    "sentinel_low": (["0001-01-01", "2023-05-25"], False, None),
    "datetime64": ([np.datetime64("2023-05-25T17:54:35"), np.datetime64("2022-09-20")], True, (2023, 17)),
    "timestamps_naive": ([T("2023-05-25 17:54:35"), T("2022-09-20 12:17")], True, (2023, 17)),
    # a frame gives them a time-zone dtype, which the string-date test refuses
    "timestamps_one_zone": ([T("2023-05-25 17:54", tz="Europe/Berlin"), T("2022-01-20", tz="Europe/Berlin")],
                            False, None),
    "timestamps_mixed_zones": ([T("2023-05-25 17:54", tz="Europe/Berlin"), T("2022-09-20", tz="America/New_York")],
                               True, (2023, 15)),
    "a_few_words": (["2023-05-25", "2022-09-20", "unknown"], False, None),
}


def table(entries, n=12):
    X = np.empty((n, 3), dtype=object)
    X[:, 0] = np.arange(n)
    for i in range(n):
        X[i, 1] = entries[i % len(entries)]
    X[:, 2] = np.arange(n) * 1.5
    return NumpyReplaceMissingValues(["?", "", "-"]).fit_transform(X)


class StandInPandas:
    """pandas under another name: every native route declines it."""

    def __getattr__(self, name):
        return getattr(pd, name)


@pytest.fixture(params=["native", "pandas"])
def route(request, monkeypatch):
    if request.param == "pandas":
        for module in (clock_parts, calendar_probe):
            monkeypatch.setattr(module, "pd", StandInPandas())
    return request.param


@pytest.mark.parametrize("entries, detected, first_row", FORMS.values(), ids=FORMS.keys())
def test_each_form_becomes_date_features_or_stays(entries, detected, first_row, route):
    X = table(entries)
    dt = DateTransformer(column_headers_list=list(HEADERS)).fit(X)
    assert dt.date_column_indices == ([1] if detected else [])
    Y = dt.transform(X)
    if not detected:
        assert Y is X
        return
    names = dt.new_column_headers_list
    assert (Y[0, names.index("NewDateFeature_1_Year(d)")], Y[0, names.index("NewDateFeature_7_Hour(d)")]) == first_row
    # new rows of the same form transform too
    assert dt.transform(table(entries[::-1], n=5)).shape == (5, Y.shape[1])


@pytest.mark.parametrize("entries", [f[0] for f in FORMS.values() if f[1]], ids=[k for k, f in FORMS.items() if f[1]])
def test_both_routes_give_the_same_cells(entries, monkeypatch):
    X = table(entries)
    native, _ = apply_date_aggregations(X, [1], ["all"], one_timestamp_type_flag=False)
    monkeypatch.setattr(clock_parts, "pd", StandInPandas())
    through_pandas, _ = apply_date_aggregations(X, [1], ["all"], one_timestamp_type_flag=False)
    assert native.shape == through_pandas.shape
    for a, b in zip(native.ravel(), through_pandas.ravel()):
        assert type(a) is type(b) and (a == b or (a != a and b != b)), (a, b)


@pytest.mark.parametrize("form", ["iso_z", "iso_fractions", "iso_one_offset", "iso_mixed_offsets",
                                  "iso_utc_offsets", "iso_offset_fractions"])
def test_iso_forms_are_read_without_pandas_parser(form, monkeypatch):
    import pandas.core.tools.datetimes as tools

    calls = []

    def to_datetime(*args, **kwargs):
        calls.append(args)
        return tools.to_datetime.__wrapped__(*args, **kwargs)

    to_datetime.__wrapped__ = tools.to_datetime
    # still pandas' own function by every test the native read makes, yet seen when called
    monkeypatch.setattr(tools, "to_datetime", to_datetime)
    monkeypatch.setattr(pd, "to_datetime", to_datetime)
    X = np.array(FORMS[form][0] * 4, dtype=object).reshape(-1, 1)
    DateTransformer().fit_transform(X)
    assert calls == []


def test_mixed_offsets_fit_and_read_as_utc_instants():
    X = np.array([[MIXED[0]], [MIXED[1]]] * 5, dtype=object)
    dt = DateTransformer(column_headers_list=["d"]).fit(X)
    assert dt.date_column_indices == [0]
    Y = dt.transform(X)
    hours = Y[:2, dt.new_column_headers_list.index("NewDateFeature_7_Hour(d)")]
    assert hours.tolist() == [15, 16]


@pytest.mark.parametrize(
    "entries, timestamp, float32_seconds",
    [
        # one offset: UTC nanoseconds, local wall-clock seconds
        (["2023-05-25T17:54:35+02:00"] * 2, T("2023-05-25 15:54:35").value, T("2023-05-25 17:54:35").value / 1e9),
        # different offsets: one instant per entry, both in UTC
        (MIXED, T("2023-05-25 15:54:35").value, T("2023-05-25 15:54:35").value / 1e9),
    ],
)
def test_one_offset_keeps_wall_clock_seconds(entries, timestamp, float32_seconds):
    X = np.array(entries, dtype=object).reshape(-1, 1)
    Y, _ = apply_date_aggregations(X, [0], ["Timestamp", "FloatTimestamp"])
    assert Y[0, 0] == timestamp and Y[0, 1] == np.float32(float32_seconds)


@pytest.mark.parametrize(
    "entries, later",
    [(MIXED, "soon"), (["2023-05-25", "2022-09-20"], "soon"), (MIXED, "2021-01-01T00:00:00+518:00"),
     (["2023-05-25T17:54:35+02:00"], "2021-01-01T00:00:00+518:00")],
    ids=["mixed_offsets", "iso_dates", "mixed_offsets_malformed", "one_offset_malformed"])
def test_unreadable_new_rows_raise_pandas_error(entries, later):
    dt = DateTransformer(column_headers_list=list(HEADERS)).fit(table(entries))
    new = table(entries + [later])
    with pytest.raises(ValueError) as ours:
        dt.transform(new)
    with pytest.raises(ValueError) as theirs:
        pd.to_datetime(new[:, 1])
    assert str(ours.value) == str(theirs.value)


def test_demo_dates_in_a_column_transformer():
    demo = load_demo()
    X, y = demo.make_data(1500, seed=1)
    X_new, y_new = demo.make_data(400, seed=2)
    V, V_new = demo.with_last_visit(X, seed=3), demo.with_last_visit(X_new, seed=4)
    pipe = demo.make_dates_in_columns_pipeline().fit(V, y)
    dates = pipe.named_steps["columns"].named_transformers_["dates"].named_steps["dates"]
    assert dates.date_column_indices == [0, 1]  # the order date and the visits of several offsets
    prepared = pipe[:-1].transform(V_new)
    assert prepared.shape == (400, 3 + len(dates.new_column_headers_list)) and np.isfinite(prepared).all()
    assert pipe.score(V_new, y_new) > 0.7
