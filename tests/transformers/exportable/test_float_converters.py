import numpy as np
import pytest

import quarvel_libs.transformers.exportable as ex

nan = np.nan


def test_float32_converts_only_float64():
    X = np.array([[1.5, nan]])
    Y = ex.float32_transform().fit(X).transform(X)
    assert Y.dtype == np.float32 and Y is not X and np.isnan(Y[0, 1]) and X.dtype == np.float64
    assert ex.float32_transform.__doc__ == "Transforms a float64 numpy array to float32"


def test_boolean2float_converts_only_bool():
    X = np.array([[True, False]])
    Y = ex.boolean2float().transform(X)
    assert Y.dtype == np.float64 and Y.tolist() == [[1.0, 0.0]]


@pytest.mark.parametrize("cls, X", [
    (ex.float32_transform, np.ones((2, 2), dtype=np.float32)),
    (ex.float32_transform, np.ones((2, 2), dtype=np.int64)),
    (ex.float32_transform, np.ones((2, 2), dtype=bool)),
    (ex.float32_transform, np.array([[1.5, 2.5]], dtype=object)),
    (ex.boolean2float, np.ones((2, 2))),
    (ex.boolean2float, np.ones((2, 2), dtype=np.int64)),
    (ex.boolean2float, np.array([[True, False]], dtype=object)),
])
def test_other_types_come_back_as_they_are(cls, X):
    assert cls().transform(X) is X


@pytest.mark.parametrize("cls, X", [(ex.float32_transform, np.ones((2, 3))),
                                    (ex.boolean2float, np.ones((2, 3), dtype=bool))])
@pytest.mark.parametrize("flag, converts", [(False, False), (0, False), (None, False), ("", False), ("no", True)])
def test_switch(cls, X, flag, converts):
    t = cls(flag)
    assert t.fit(X).n_features_in_ == 3
    assert (t.transform(X) is not X) == converts
    with pytest.raises(ValueError):
        t.transform(np.ones((2, 4), dtype=X.dtype))
    with pytest.raises(AssertionError):
        t.transform(X[0])


@pytest.mark.parametrize("cls", [ex.float32_transform, ex.boolean2float])
def test_messages(cls, switches, debug_records):
    switches("debug", "debug_timings")
    name = cls.__name__
    cls().fit(np.ones((3, 2))).transform(np.ones((3, 2)))
    records = debug_records()
    assert records[0] == f"{name}: Starting fit(3x2)" and records[2] == f"{name}: Starting transform(3x2)"
    assert records[3].startswith(f"{name}: Ending transform(3x2), elapsed_time (s): ")
    assert len(records) == 4
