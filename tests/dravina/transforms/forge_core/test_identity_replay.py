import re

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.dravina.transforms.forge_core import TNoOp, Tproxy


@pytest.mark.parametrize("data", [np.zeros((2, 2)), pd.DataFrame({"a": [1]}), None])
def test_tnoop_returns_its_input(data):
    t = TNoOp(np.sqrt, None, ["numeric"], None)
    before = dict(vars(t))
    assert t.transform(data, n_jobs=4) is data
    assert vars(t) == before


def test_tnoop_identity():
    t = TNoOp(np.sqrt, None, None, None)
    assert t.name == "sqrt" and t.fun is None and t.feat_constraints == []
    assert re.fullmatch(r"TNoOp-None_[0-9a-f-]{36}", t.uid) and t.long_name == t.uid
    assert t.uid != TNoOp(np.sqrt, None, None, None).uid
    assert TNoOp(None, "x", None, None).uid.startswith("TNoOp-x_")
    assert t.fit(1, 2) is t and t.colids_ == []
    with pytest.raises(TypeError):
        t.fit(1)
    assert t.get_params() == {"fun": None, "name": "sqrt", "datatypes": None, "feat_constraints": [], "tgraph": None}


class Fitted:
    long_name = "TA1-sqrt_x"
    name = "sqrt"

    def __init__(self):
        self.calls = []

    def transform(self, X, n_jobs=1, return_new_cols_only=False):
        self.calls.append((n_jobs, return_new_cols_only))
        self.new_column_names_ = ["sqrt(a)"]
        self.new_column_dtypes_ = [np.dtype("float64")]
        self.new_column_as_json_objects_ = [{"functionName": "sqrt"}]
        return np.sqrt(X)


def test_tproxy_replays_the_wrapped_transform():
    inner = Fitted()
    p = Tproxy(inner)
    assert p.uid == p.long_name == inner.long_name and p.name == "sqrt"
    assert p.fit(None, None, None, None) is p and not inner.calls
    out = p.transform(np.array([[4.0]]), n_jobs=4)
    assert out.tolist() == [[2.0]] and inner.calls == [(1, False)]
    assert p.new_column_names_ is inner.new_column_names_
    assert p.new_column_as_json_objects_ is inner.new_column_as_json_objects_


def test_tproxy_passes_errors_and_copies_nothing():
    class Failing(Fitted):
        def transform(self, X):
            raise ZeroDivisionError

    p = Tproxy(Failing())
    with pytest.raises(ZeroDivisionError):
        p.transform(None)
    assert not hasattr(p, "new_column_names_")
    with pytest.raises(AttributeError):
        Tproxy(object())
