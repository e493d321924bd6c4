import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import array_kit as ak

pytestmark = pytest.mark.filterwarnings("ignore:Could not infer format")

DAYS = ["2020-01-01", "2020-01-02", "2020-01-03"]


@pytest.mark.parametrize(
    "column, parses, increasing, decreasing",
    [
        (np.array(DAYS), True, True, False),
        (np.array(DAYS[::-1]), True, False, True),
        (pd.Series(DAYS), True, True, False),
        (DAYS, True, True, False),
        (np.array(["2020-01-01", "2020-01-01"]), True, True, True),
        (np.array(["2020-01-01", "abc", "2020-01-03"]), False, False, False),
        ("2020-01-01", True, False, False),   # one timestamp: no order properties
        (np.array([1, 2, 3]), True, True, False),  # numbers read as time stamps
        (object(), False, False, False),
        # different offsets: ordered by instant (08:00, 09:30 UTC), not by wall clock
        (np.array(["2020-01-01T10:00:00+02:00", "2020-01-01T09:30:00+00:00"], dtype=object), True, True, False),
        (pd.Series(["2020-01-01T10:00:00+02:00", "2020-01-01T09:30:00+00:00"]), True, True, False),
        # beyond the nanosecond range, which pandas 3 parses to microseconds
        (np.array(["2020-01-01", "9999-12-31"], dtype=object), False, False, False),
    ],
)
def test_date_checks(column, parses, increasing, decreasing):
    assert ak.numpy_is_column_datetime(column) is parses
    assert ak.numpy_is_column_monotonic_increasing(column) is increasing
    assert ak.numpy_is_column_monotonic_decreasing(column) is decreasing


def test_only_exception_kinds_are_answered(monkeypatch):
    class Parser:
        @staticmethod
        def to_datetime(column):
            raise KeyboardInterrupt

    monkeypatch.setattr(ak, "pd", Parser)
    for check in (ak.numpy_is_column_datetime, ak.numpy_is_column_monotonic_increasing,
                  ak.numpy_is_column_monotonic_decreasing):
        with pytest.raises(KeyboardInterrupt):
            check(DAYS)
