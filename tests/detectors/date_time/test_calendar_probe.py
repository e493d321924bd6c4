import inspect

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.detectors.date_time import calendar_probe
from quarvel_libs.detectors.date_time.calendar_probe import DateDatasetDetector
from quarvel_libs.detectors.lean_probe import LeanProbe
from quarvel_libs.utils.array_kit import global_missing_values_reference_list
from releases import nan_string_dtype


@pytest.fixture
def dates_and_words():
    return np.array([["2019-01-01", "apple"], ["2019-02-15", "pear"], ["2019-03-01", "plum"]], dtype=object)


def test_class_shape():
    assert DateDatasetDetector.__bases__ == (LeanProbe,)
    assert [k for k, v in vars(DateDatasetDetector).items() if callable(v)] == [
        "__init__", "get_date_columns_indices", "get_date_columns", "detect",
    ]
    assert str(inspect.signature(DateDatasetDetector.__init__)) == (
        "(self, X: numpy.ndarray, y: numpy.ndarray = None, column_headers_list=None, "
        "missing_values_reference_list=None)"
    )
    assert str(inspect.signature(DateDatasetDetector.get_date_columns_indices)) == "(self) -> List[int]"
    assert str(inspect.signature(DateDatasetDetector.detect)) == "(self) -> bool"
    assert DateDatasetDetector.__doc__.splitlines()[:4] == [
        "DateDatasetDetector class for detecting columns with date.", "", "    Parameters", "    ----------",
    ]
    assert DateDatasetDetector.get_date_columns.__doc__ == "Returns columns where date was found."
    assert [k for k in vars(calendar_probe) if not k.startswith("__")] == [
        "logging", "List", "np", "pd", "FCplus", "global_missing_values_reference_list", "numpy_whatis",
        "setValueOrDefault", "LeanProbe", "logger", "DateDatasetDetector",
    ]


def test_detects_the_date_column_and_accumulates(dates_and_words, pkg_log):
    d = DateDatasetDetector(dates_and_words)
    assert d.column_headers_list == [0, 1] and (d.num_rows, d.num_columns) == (3, 2)
    assert d.missing_values_reference_list is global_missing_values_reference_list
    assert d.detect() is True
    assert d.get_date_columns_indices() is d.date_columns_indices == [0]
    np.testing.assert_array_equal(d.get_date_columns(), dates_and_words[:, [0]])
    assert [r.getMessage() for r in pkg_log.records] == [
        "DateDatasetDetector: Starting detection of columns with date values",
        "DateDatasetDetector: Ending detection of columns with date values",
    ]
    assert d.is_valid() is True and d.detect() is True
    assert d.date_columns_indices == [0, 0, 0]


@pytest.mark.parametrize(
    "column",
    [
        np.array([[1], [2], [3]]),                                   # numeric dtype
        np.array([[1.5], [2.5]]),
        np.array([["1"], ["2"], [3]], dtype=object),                 # numbers held as objects
        np.array([["2019-01-01"], ["?"], ["2019-02-01"]], dtype=object),  # a marker pandas cannot read
        np.array([["apple"], ["pear"]], dtype=object),
    ],
)
def test_columns_that_are_not_dates(column):
    d = DateDatasetDetector(column)
    assert d.detect() is False and d.date_columns_indices == []
    assert d.get_date_columns().shape == (len(column), 0)


def test_one_dimensional_and_one_column():
    x = np.array(["2019-01-01", "2019-02-15"], dtype=object)
    d = DateDatasetDetector(x)
    assert d.column_headers_list == [0] and d.num_columns == 1
    assert d.get_date_columns() is None
    assert d.detect() is True and d.get_date_columns() is x
    d2 = DateDatasetDetector(x.reshape(-1, 1))
    assert d2.detect() is True and d2.get_date_columns().shape == (2, 1)


def test_given_arguments_are_kept_as_they_are(dates_and_words):
    headers, markers = [], ["?"]
    d = DateDatasetDetector(dates_and_words, None, headers, markers)
    assert d.column_headers_list is headers and d.missing_values_reference_list is markers


def test_no_columns_and_bad_calls(pkg_log):
    d = DateDatasetDetector(np.empty((3, 0), dtype=object))
    assert d.detect() is False
    with pytest.raises(TypeError):
        d.detect(1)
    pkg_log.clear()
    assert d.is_valid(1) is False
    assert [r.getMessage() for r in pkg_log.records] == ["The detector is invalid."]
    with pytest.raises(AttributeError):
        DateDatasetDetector([[1, 2]])


def test_discovered_marker_never_fails_the_detection():
    # "_" after numeric texts is taken as a new marker by the type inference.
    X = np.array([["1.5", "2019-01-01"], ["2.5", "2019-01-02"], ["_", "2019-01-03"]], dtype=object)
    d = DateDatasetDetector(X)
    assert d.detect() is True and d.date_columns_indices == [1]
    assert d.missing_values_reference_list == global_missing_values_reference_list
    markers = ["?"]
    d = DateDatasetDetector(X[:10], missing_values_reference_list=markers)
    assert d.detect() is True and d.date_columns_indices == [1]
    assert markers == ["?", "_"]


DATE_LIKE = {
    "iso_dates": ["2019-01-01", "2019-02-15", None, ""],
    "iso_times": ["2019-01-01 10:00:00", "2019-02-15 11:30:00"],
    "bad_later_entry": ["2019-01-01", "2019-02-30"],
    "mixed_forms": ["2019-01-01", "2019-02-15 11:30:00"],
    "other_form": ["Jan 5 2020", "Feb 7 2021"],
    "marker_inside": ["2019-01-01", "?", "2019-02-01"],
    "one_offset": ["2019-01-01T10:00:00+02:00", "2019-02-15T11:30:00+02:00"],
    "mixed_offsets": ["2019-01-01T10:00:00+02:00", "2019-02-15T11:30:00-04:00"],
}


@pytest.fixture(params=["as_the_line_gives", "pandas_strings"])
def text_dtype(request):
    """Texts of a frame as object (pandas 2) or in pandas' string dtype (the
    default from pandas 3, an option before)."""
    if request.param == "pandas_strings" and int(pd.__version__.split(".")[0]) < 3:
        if nan_string_dtype() is None:
            pytest.importorskip("pyarrow", minversion="10.0.1",
                                reason="pandas 2.2 infers its string dtype only with pyarrow, which is not installed")
        with pd.option_context("future.infer_string", True):
            yield
    else:
        yield


@pytest.mark.parametrize("values", DATE_LIKE.values(), ids=DATE_LIKE.keys())
def test_string_date_test_agrees_with_its_rebound_twin(values, text_dtype, monkeypatch):
    X = np.array(values, dtype=object).reshape(-1, 1)
    own = DateDatasetDetector(X).detect()

    class Twin(calendar_probe.FCplus):
        pass

    monkeypatch.setattr(calendar_probe, "FCplus", Twin)
    assert DateDatasetDetector(X).detect() is own


@pytest.mark.parametrize("rebound", ["class", "method"])
def test_a_rebound_string_date_test_is_obeyed(rebound, monkeypatch):
    class Never:
        @staticmethod
        def is_column_string_in_datetime_format(column):
            return False

    if rebound == "class":
        monkeypatch.setattr(calendar_probe, "FCplus", Never)
    else:
        monkeypatch.setattr(calendar_probe.FCplus, "is_column_string_in_datetime_format",
                            Never.__dict__["is_column_string_in_datetime_format"])
    assert DateDatasetDetector(np.array([["2019-01-01"], ["2019-02-15"]], dtype=object)).detect() is False


def test_the_string_date_test_runs_before_the_flag_is_read(monkeypatch):
    seen = []

    class Recording:
        @staticmethod
        def is_column_string_in_datetime_format(column):
            seen.append(list(column))
            return False

    monkeypatch.setattr(calendar_probe, "FCplus", Recording)
    X = np.array([["apple", "2019-01-01"], ["pear", "2019-02-15"]], dtype=object)
    assert DateDatasetDetector(X).detect() is False
    assert seen == [["apple", "pear"], ["2019-01-01", "2019-02-15"]]

    # The flag is not looked up for a column that fails the string-date test.
    monkeypatch.setattr(calendar_probe, "numpy_whatis", lambda column, markers, return_stats_flag: ([], "char_str", {}))
    assert DateDatasetDetector(X).detect() is False


def test_texts_in_pandas_string_dtype_are_dates(text_dtype):
    X = np.array([["2019-01-01"], ["2019-02-15"]], dtype=object)
    assert DateDatasetDetector(X[:, 0]).detect() is True


def test_a_stand_in_pandas_builds_a_frame_for_every_column(monkeypatch):
    import pandas as pd

    frames = []

    class Pandas:
        def __getattr__(self, name):
            return getattr(pd, name)

        @staticmethod
        def DataFrame(column):
            frames.append(list(column))
            return pd.DataFrame(column)

    monkeypatch.setattr(calendar_probe, "pd", Pandas())
    X = np.array([["apple", "2019-01-01"], ["pear", "2019-02-15"]], dtype=object)
    assert DateDatasetDetector(X).detect() is True
    assert frames == [["apple", "pear"], ["2019-01-01", "2019-02-15"]]


class PandasStandIn:
    """pandas under another object: every fast path standing in for it declines."""
    def __getattr__(self, name):
        return getattr(pd, name)


def detect_with_warnings(X):
    import warnings

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        found = DateDatasetDetector(X).detect()
    return found, [(w.category, str(w.message)) for w in caught]


@pytest.mark.parametrize("column", [
    ["2020-01-02", 0],           # numbers after a guessed format (pandas 3 warns)
    ["13/01/2020", "x"],         # a guessed day-first format
    [None, "13/01/2020", 5.5],
    ["2020-01-02", "x"], ["apple", "pear"], [1, 2.5, None, True],
    # long enough for pandas to convert the distinct texts first
    ["13/01/2020", "x"] * 30, ["apple", "pear", "2020-01-02"] * 20, ["x", "13/01/2020", "01/13/2020"] * 20,
    ["2020-01-02", "2020-01-03", "x"] * 20, ["a"] * 49 + ["b", "c"],
])
def test_a_column_without_the_flag_warns_as_the_steps_do(column, monkeypatch):
    """The flag settles the answer first, but the string-date test still
    runs wherever it may warn (the steps run it on every column)."""
    X = np.array(column, dtype=object).reshape(-1, 1)
    fast = detect_with_warnings(X)

    monkeypatch.setattr(calendar_probe, "pd", PandasStandIn())  # detect runs its steps as written
    assert fast == detect_with_warnings(X)


@pytest.mark.parametrize("column", [
    [0, 1, 2], [1.5, None, np.nan], [True, 1, 0.0], [-0.0, np.inf, -np.inf], [2**70, 1], [1e300, 5e-324],
    [None, None], [10**18, -(10**18)], [np.nan, 1.0, 2**63 - 1],
])
def test_pandas_reads_an_object_column_of_numbers_silently(column):
    """The detector skips the string-date test on such columns without a
    flag; pandas itself must stay silent on them (warnings are errors here)."""
    from quarvel_libs.utils.array_kit import FCplus

    values = np.empty(len(column), dtype=object)
    values[:] = column
    FCplus.is_column_string_in_datetime_format(pd.DataFrame(values)[0])


def test_a_stand_in_pandas_below_the_test_sees_the_whole_column(monkeypatch):
    """The string-date test may be asked of the distinct texts only while it
    is array_kit's own down to pandas; a stand-in there gets every row."""
    import quarvel_libs.utils.column_checks as column_checks

    seen = []

    class Pandas(PandasStandIn):
        def to_datetime(self, arg, **kw):
            seen.append(len(arg))
            return pd.to_datetime(arg, **kw)

    monkeypatch.setattr(column_checks, "pd", Pandas())
    X = np.array(["apple", "pear"] * 40, dtype=object).reshape(-1, 1)
    assert DateDatasetDetector(X).detect() is False
    assert seen[-1] == 80
