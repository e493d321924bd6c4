import inspect
import logging
import operator
import pickle

import numpy as np
import pytest
from sklearn.base import clone
from sklearn.model_selection import GridSearchCV
from sklearn.pipeline import Pipeline
from sklearn.linear_model import LinearRegression

from testkit import native_test_module

st = native_test_module("qv_core_selftest")
pytestmark = pytest.mark.skipif(st is None, reason="test-only module qv_core_selftest not built")


def test_estimator_protocol():
    s = st.Scaler(factor=2.0)
    assert s.get_params() == {"factor": 2.0, "offset": None}
    assert s.set_params(offset=1) is s and s.offset == 1
    c = clone(s)
    assert type(c) is st.Scaler and c.get_params() == s.get_params()
    assert repr(st.Scaler(factor=3.0)) == "Scaler(factor=3.0)"
    r = pickle.loads(pickle.dumps(s))
    assert type(r) is st.Scaler and r.__dict__ == s.__dict__
    assert "factor" in vars(s)  # instance state lives in the instance dict


def test_pipeline_and_parallel_grid_search():
    X = np.arange(20.0).reshape(10, 2)
    y = X[:, 0] * 3
    pipe = Pipeline([("scale", st.Scaler()), ("lr", LinearRegression())])
    np.testing.assert_allclose(pipe.fit(X, y).predict(X), y, atol=1e-9)
    grid = GridSearchCV(pipe, {"scale__factor": [1.0, 2.0]}, cv=2, n_jobs=2).fit(X, y)
    assert grid.best_params_["scale__factor"] in (1.0, 2.0)


def test_function_attributes():
    init = st.Scaler.__init__
    assert init.__name__ == "__init__" and init.__qualname__ == "Scaler.__init__"
    assert init.__module__ == "qv_core_selftest"
    assert init.__defaults__ == (1.0, None)
    assert str(inspect.signature(st.Scaler)) == "(factor=1.0, offset=None)"
    f = st.signature_probe
    assert str(inspect.signature(f)) == "(a, b=2, *args, c, d=4, **kw)"
    assert f.__defaults__ == (2,) and f.__kwdefaults__ == {"d": 4}
    assert st.Scaler.__doc__ == "Multiplies by a factor."
    assert pickle.loads(pickle.dumps(f)) is f
    assert pickle.loads(pickle.dumps(st.Scaler.transform)) is st.Scaler.transform


def test_binding_like_python():
    assert st.signature_probe(1, c=3) == (1, 2, (), 3, 4, {})
    assert st.signature_probe(1, 5, 6, 7, c=3, d=8, z=9) == (1, 5, (6, 7), 3, 8, {"z": 9})
    s = st.Scaler(2)
    bound = s.transform
    assert bound.__self__ is s and list(bound([1, 2])) == [2, 4]
    assert st.Scaler.twice(4) == 8 and isinstance(st.Scaler.make(), st.Scaler)
    assert st.Scaler(3).doubled == 6 and st.Scaler.kind == "scaler"


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: st.Scaler(x=1), "Scaler.__init__() got an unexpected keyword argument 'x'"),
        (lambda: st.Scaler(1, 2, 3), "Scaler.__init__() takes from 1 to 3 positional arguments but 4 were given"),
        (lambda: st.Scaler(1, factor=2), "Scaler.__init__() got multiple values for argument 'factor'"),
        (lambda: st.Scaler().transform(), "Scaler.transform() missing 1 required positional argument: 'X'"),
        (lambda: st.Scaler.transform(), "Scaler.transform() missing 2 required positional arguments: 'self' and 'X'"),
        (lambda: st.signature_probe(1), "signature_probe() missing 1 required keyword-only argument: 'c'"),
        (lambda: st.read_switch(1), "read_switch() takes 0 positional arguments but 1 was given"),
        (lambda: st.own_error(), "own_error() missing 1 required positional argument: 'text'"),
    ],
)
def test_binding_errors_use_python_texts(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_python_subclass_overrides_and_calls_super():
    class Shifted(st.Scaler):
        def transform(self, X):
            return super().transform(X) + 10

    assert list(Shifted(2.0).transform([1])) == [12.0]
    assert list(st.OffsetScaler(2.0).transform([1])) == [3.0]  # C++ subclass through super()
    assert Shifted(2.0).get_params() == {"factor": 2.0, "offset": None}


def test_abstract_method_blocks_instantiation():
    with pytest.raises(TypeError, match="abstract"):
        st.AbstractStep()

    class Concrete(st.AbstractStep):
        def apply(self, X):
            return X * 2

    assert Concrete().run(3) == 6


def test_module_globals_are_read_at_each_call(monkeypatch):
    assert st.read_switch() is False
    monkeypatch.setattr(st, "switch", True)
    assert st.read_switch() is True


def test_exceptions_pass_through_unchanged():
    err = KeyError("mine")

    def boom():
        raise err

    with pytest.raises(KeyError) as info:
        st.call_through(boom)
    assert info.value is err
    with pytest.raises(ValueError, match="^own text$"):
        st.own_error("own text")


def test_guarded_diagnostics_never_replace_the_original():
    err = ValueError("original")

    def body():
        raise err

    def failing_diag():
        raise AttributeError("diagnostic failed")

    with pytest.raises(ValueError) as info:
        st.guarded_probe(body, failing_diag)
    assert info.value is err
    with pytest.raises(KeyboardInterrupt):  # not the Exception family: no handler
        st.guarded_probe(lambda: (_ for _ in ()).throw(KeyboardInterrupt()), failing_diag)


def test_debug_text_built_only_when_enabled(pkg_log):
    calls = []

    def make():
        calls.append(1)
        return "built"

    st.debug_record(make)
    assert calls == [1] and pkg_log.records[-1].getMessage() == "built"
    logging.getLogger("quarvel_libs").setLevel(logging.INFO)
    st.debug_record(make)
    assert calls == [1]


def test_object_array_access_handles_strides():
    X = np.array([["a", "bb"], ["ccc", "dddd"]], dtype=object)
    assert st.object_sum_lengths(X) == 10
    assert st.object_sum_lengths(X.T[:, ::-1]) == 10
    assert st.object_sum_lengths(X[:, 1]) == 6


@pytest.mark.parametrize(
    "value, expected",
    [(lambda pd: pd.Series([True]), True), (lambda pd: pd.DataFrame({"a": [False]}), False)],
)
def test_pandas_bool(value, expected):
    import pandas as pd

    assert st.pandas_bool(value(pd)) is expected


def test_pandas_bool_errors():
    import pandas as pd

    with pytest.raises(ValueError, match="bool cannot act on a non-boolean single element Series"):
        st.pandas_bool(pd.Series([1]))
    with pytest.raises(ValueError, match="ambiguous"):
        st.pandas_bool(pd.Series([True, False]))
    with pytest.raises(AttributeError):
        st.pandas_bool(np.bool_(True))


def test_module_load_errors_reach_the_importer_unchanged():
    import subprocess
    import sys

    code = ("import sys; sys.modules['pandas'] = None\n"
            "try:\n    import quarvel_libs.utils.column_checks\n"
            "except ImportError as e:\n    print(type(e).__name__, e)\n")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "ModuleNotFoundError import of pandas halted; None in sys.modules"


def _py_signature_probe(a, b=2, *args, c, d=4, **kw):
    pass


def _py_read_switch():
    pass


def _py_scaler_init(self, factor=1.0, offset=None):
    pass


def _outcome(fn, args, kwargs):
    try:
        fn(*args, **kwargs)
    except TypeError as e:
        return str(e)
    return "bound"


@pytest.mark.parametrize(
    "ours, python",
    [
        ("signature_probe", _py_signature_probe),
        ("read_switch", _py_read_switch),
        ("Scaler.__init__", _py_scaler_init),
    ],
)
@pytest.mark.parametrize(
    "args, kwargs",
    [
        ((), {}),
        ((1, 2, 3, 4), {}),
        ((1, 2, 3, 4), {"c": 1, "d": 2}),
        ((1,), {"a": 1}),
        ((), {"zz": 1}),
        ((1,), {"c": 1, "zz": 2}),
        ((), {"\ud800": 1}),  # not valid UTF-8: must still be a TypeError
        ((1,), {"a": 1, "\ud800": 2}),
        ((), {"d": 1}),
    ],
)
def test_binding_errors_match_a_python_function(ours, python, args, kwargs):
    ours = operator.attrgetter(ours)(st)
    python.__qualname__ = ours.__qualname__
    expected = _outcome(python, args, kwargs)
    if expected != "bound":
        assert _outcome(ours, args, kwargs) == expected


def test_function_object_behaves_like_a_python_function():
    import weakref

    f = st.signature_probe
    assert weakref.ref(f)() is f
    for name in ("__name__", "__qualname__"):
        with pytest.raises(TypeError, match=f"^{name} must be set to a string object$"):
            setattr(f, name, 5)
        with pytest.raises(TypeError, match=f"^{name} must be set to a string object$"):
            delattr(f, name)
    assert f.__qualname__ == "signature_probe" and repr(f).startswith("<function signature_probe at ")
