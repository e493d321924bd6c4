import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import array_kit as ak


class Frame:
    """A frame with its own withColumn, recording each call."""

    def __init__(self, columns, log):
        self.data = dict(columns)
        self.columns = list(self.data)
        self.log = log

    def __getitem__(self, name):
        return self.data[name]

    def withColumn(self, name, values):
        self.log.append((self, name, values))
        return Frame({**self.data, name: values}, self.log)


def test_holds_the_frame_itself():
    frame = pd.DataFrame({"a": [1]})
    assert ak.DatasetS(frame).df is frame
    assert ak.DatasetS(dataframe=frame).df is frame
    assert ak.DatasetS.__bases__ == (object,)


def test_add_new_columns_chains_with_column():
    log = []
    first = Frame({"A": [1, 2], "B": [3, 4]}, log)
    ds = ak.DatasetS(first)
    assert ds.AddNewColumns(lambda col: [v * 10 for v in col]) is None
    assert [(name, values) for _, name, values in log] == [("logA", [10, 20]), ("logB", [30, 40])]
    assert log[0][0] is first and log[1][0] is not first
    assert ds.df.columns == ["A", "B", "logA", "logB"]
    ds.AddNewColumns(lambda col: col)
    assert ds.df.columns[-1] == "loglogB"


def test_add_new_columns_stops_at_the_first_failure():
    log = []
    ds = ak.DatasetS(Frame({"A": [1], 5: [2], "C": [3]}, log))
    called = []
    with pytest.raises(TypeError, match="can only concatenate str"):
        ds.AddNewColumns(lambda col: called.append(col) or col)
    assert called == [[1]] and ds.df.columns == ["A", 5, "C", "logA"]


def test_add_new_columns_needs_with_column():
    frame = pd.DataFrame({"a": [1]})
    ds = ak.DatasetS(frame)
    with pytest.raises(AttributeError, match="withColumn"):
        ds.AddNewColumns(lambda col: col)
    assert ds.df is frame
    empty = ak.DatasetS(pd.DataFrame())
    assert empty.AddNewColumns(None) is None


@pytest.mark.parametrize(
    "y, kind",
    [(np.linspace(0, 1, 500), "regression"), (np.array([0, 1] * 100), "classification")],
)
def test_target_type(y, kind):
    assert ak.DatasetS.GetTargetType(y) == kind
    assert ak.DatasetS(None).GetTargetType(y) == kind


def test_target_type_reads_the_predicate_at_each_call(monkeypatch):
    class Checks:
        @staticmethod
        def is_not_categorical(y):
            return []

    monkeypatch.setattr(ak, "_checks", Checks)
    assert ak.DatasetS.GetTargetType(np.linspace(0, 1, 500)) == "classification"
