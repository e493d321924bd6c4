import numpy as np
import pytest

import quarvel_libs.dravina.transforms.forge_core as fc
from quarvel_libs.dravina.transforms.forge_core import DatasetS


class Frame:
    def __init__(self, columns):
        self.data = dict(columns)
        self.calls = []

    @property
    def columns(self):
        return list(self.data)

    def __getitem__(self, name):
        return self.data[name]

    def withColumn(self, name, values):
        out = Frame({**self.data, name: values})
        out.calls = self.calls + [name]
        return out


def test_add_new_columns_chains_with_column():
    frame = Frame({"A": np.array([1.0, 2.0]), "B": np.array([3.0])})
    ds = DatasetS(frame)
    assert ds.df is frame
    assert ds.AddNewColumns(np.log) is None
    assert ds.df.calls == ["logA", "logB"] and np.allclose(ds.df["logB"], np.log(3.0))
    ds.AddNewColumns(lambda c: c)
    assert ds.df.calls[2:] == ["logA", "logB", "loglogA", "loglogB"]


def test_add_new_columns_failures():
    import pandas as pd
    frame = pd.DataFrame({"a": [1.0]})
    ds = DatasetS(frame)
    with pytest.raises(AttributeError):
        ds.AddNewColumns(np.log)
    assert ds.df is frame
    DatasetS(Frame({})).AddNewColumns(None)
    with pytest.raises(TypeError):
        DatasetS(Frame({1: [1]})).AddNewColumns(np.log)


def test_target_type_through_the_module_alias(monkeypatch):
    assert DatasetS.GetTargetType(np.linspace(0, 1, 200)) == "regression"
    assert DatasetS.GetTargetType(np.array([0, 1] * 50)) == "classification"
    seen = []
    monkeypatch.setattr(fc.checks, "is_not_categorical", lambda y: seen.append(y) or 1)
    assert DatasetS(None).GetTargetType("y") == "regression" and seen == ["y"]
