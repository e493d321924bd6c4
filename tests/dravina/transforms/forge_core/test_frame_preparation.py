import logging
import re

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.dravina.transforms.forge_core import DropTransform, MakeDFReady, PreprocessDF
from releases import nan_string_dtype, needs_nan_string_dtype

UUID = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"


@pytest.fixture
def frame():
    return pd.DataFrame({
        "i": [1, 2], "o": ["x", "y"], "f": [1.5, 2.5], "b": [True, False],
        "d": pd.to_datetime(["2020-01-01", "2021-06-01"]),
    })


def test_make_df_ready_keeps_numeric_positions(frame):
    m = MakeDFReady()
    assert re.fullmatch("SkReady-" + UUID, m.uid) and m.uid == m.name == m.long_name and m.run_ is None
    assert m.fit(frame, None) is m and m.numeric_colids_ == [0, 2]
    renamed = frame.set_axis(list("vwxyz"), axis=1)
    assert m.transform(renamed, n_jobs=3).columns.tolist() == ["v", "x"]
    empty = MakeDFReady().fit(np.empty((3, 0)), None)
    assert empty.numeric_colids_ == [] and empty.transform(pd.DataFrame(np.empty((3, 0)))).shape == (3, 0)


def test_make_df_ready_refuses_before_fit(frame, pkg_log):
    with pytest.raises(ValueError, match="^MakeDFReady issue$"):
        MakeDFReady().transform(None)
    assert not pkg_log.records


def test_make_df_ready_selection_failure(frame, pkg_log):
    m = MakeDFReady().fit(frame, None)
    with pytest.raises(Exception, match="^Issue in MakeDFReady.transform$") as info:
        m.transform(frame.iloc[:, :1])
    assert type(info.value) is Exception and isinstance(info.value.__context__, IndexError)
    assert [(r.levelno, r.getMessage()) for r in pkg_log.records] == [
        (logging.ERROR, "present columns: 1"), (logging.ERROR, "numeric columns to keep[0, 2]")]


def test_make_df_ready_skips_unreadable_columns_with_integer_labels(monkeypatch, pkg_log):
    import quarvel_libs.dravina.transforms.forge_core as fc

    calls = []

    class Kit:
        @staticmethod
        def NumericDataTypes():
            calls.append(1)
            if len(calls) == 1:
                raise RuntimeError("dtype test failed")
            return ["int64"]

    monkeypatch.setattr(fc, "FrameKit", Kit)
    m = MakeDFReady().fit(pd.DataFrame([[1, 2]]), None)
    assert m.numeric_colids_ == [1] and m.run_ is True
    assert pkg_log.records[-1].getMessage() == "colname=0"


# Texts come as object (pandas 2's default), as the string dtype pandas 3
# infers, or as the opt-in "string" dtype, which was never read as text here.
@pytest.mark.parametrize("text_dtype, parsed", [
    (object, "datetime64[ns]"),
    pytest.param(nan_string_dtype("python"), "datetime64[ns]", marks=needs_nan_string_dtype),
    ("string", "string"),
])
def test_preprocess_df_parses_date_columns(text_dtype, parsed):
    texts = {"d": ["2020-01-01", "2020-02-03"], "w": ["foo", "bar"]}
    df = pd.DataFrame({**{k: pd.Series(v, dtype=text_dtype) for k, v in texts.items()}, "n": [1, 2]})
    before = df.copy()
    p = PreprocessDF()
    assert re.fullmatch("T1-preproc_" + UUID, p.uid) and p.get_params() == {}
    out = p.transform(df)
    assert out is not df and out.dtypes.tolist() == [pd.api.types.pandas_dtype(parsed), df["w"].dtype, np.int64]
    pd.testing.assert_frame_equal(df, before)
    assert p.fit(df, None) is p
    arr = p.transform(np.array([["2020-01-01", "x"]], dtype=object))
    assert arr.columns.tolist() == [0, 1] and str(arr.dtypes[0]) == "datetime64[ns]"


# pandas 3 parses these to microseconds; the transform gives nanoseconds on
# both lines, the time zone kept.
@pytest.mark.parametrize("texts, dtype", [
    (["2020-01-01", "2020-02-03"], "datetime64[ns]"),
    (["2020-01-01T00:00:00+01:00", "2020-02-03T12:00:00+01:00"], "datetime64[ns, UTC+01:00]"),
])
def test_preprocess_df_gives_nanoseconds(texts, dtype):
    out = PreprocessDF().transform(pd.DataFrame({"d": pd.Series(texts, dtype=object)}))
    assert str(out["d"].dtype) == dtype
    assert out["d"].iloc[1] == pd.Timestamp(texts[1])


@pytest.mark.parametrize("text, kept", [("i", ["o", "f", "b", "d"]), (" o , f ", ["i", "b", "d"]), ("", list("iofbd"))])
def test_drop_transform_drops_named_columns(frame, text, kept):
    d = DropTransform(text)
    assert re.fullmatch("Drop_" + UUID, d.uid) and d.get_params() == {"columnStrCommaSep": text}
    assert d.fit(None, None) is d
    assert d.transform(frame).columns.tolist() == kept
    assert frame.shape == (2, 5)


def test_drop_transform_unknown_name(frame):
    with pytest.raises(KeyError):
        DropTransform("nope").transform(frame)
