import inspect
import logging
import pickle
from abc import ABC

import numpy as np
import pytest
from sklearn.base import TransformerMixin

from quarvel_libs.mixins.optimization import OptimizationParametersMixin
from quarvel_libs.transformers import lean_applier
from quarvel_libs.transformers.base_step import QuarvelTransformer
from quarvel_libs.transformers.lean_applier import LeanApplier

from testkit import native_test_module

probe = native_test_module("qv_bases_probe")
needs_probe = pytest.mark.skipif(probe is None, reason="test-only module qv_bases_probe not built")


class Trial(LeanApplier):
    """Fits by recording X; transform fails with ValueError("bad") when asked to."""

    def __init__(self, fail=False):
        super().__init__()
        self.fail = fail

    def fit(self, X, y=None):
        self.seen_ = X
        return self

    def transform(self, X):
        if self.fail:
            raise ValueError("bad")
        return X + 1


class ChainEnd:
    def __init__(self):
        self.chain_end_called = True


class Chained(LeanApplier, ChainEnd):
    def fit(self, X, y=None):
        return self

    def transform(self, X):
        return X


class OnlyFit(LeanApplier):
    def fit(self, X, y=None):
        return self


def test_class_shape():
    mro = QuarvelTransformer.__mro__
    assert mro[:2] == (QuarvelTransformer, ABC)
    assert mro.index(TransformerMixin) < mro.index(OptimizationParametersMixin) < mro.index(object)
    assert LeanApplier.__mro__[1:] == mro
    assert QuarvelTransformer.__abstractmethods__ == {"fit", "transform"}
    assert LeanApplier.__abstractmethods__ == {"fit", "transform"}
    assert LeanApplier.__doc__ is None
    assert QuarvelTransformer.__doc__ == (
        "\n    This makes explicit the methods that are implicit in the sklearn.base.TransformerMixin.  "
        "The fit() method tunes the\n    transformer to match the data, and the transform method manipulates "
        "the data based on what it decided to do in fit().\n    "
    )
    assert list(vars(LeanApplier)).index("__init__") < list(vars(LeanApplier)).index("is_valid")


@pytest.mark.parametrize(
    "method, signature",
    [
        (QuarvelTransformer.fit, "(self, X: numpy.ndarray, y: numpy.ndarray = None) -> 'QuarvelTransformer'"),
        (QuarvelTransformer.transform, "(self, X: numpy.ndarray) -> numpy.ndarray"),
        (LeanApplier.__init__, "(self)"),
        (LeanApplier.is_valid, "(self, X: numpy.ndarray) -> bool"),
    ],
)
def test_signatures(method, signature):
    assert str(inspect.signature(method)) == signature


@pytest.mark.parametrize("cls", [QuarvelTransformer, LeanApplier, OnlyFit])
def test_abstract_classes_cannot_be_instantiated(cls):
    with pytest.raises(TypeError, match="abstract"):
        cls()


def test_constructor_chain_reaches_next_class_without_arguments():
    assert Chained().chain_end_called is True


def test_abstract_bodies_answer_none_through_super():
    class Up(Trial):
        def fit(self, X, y=None):
            return super(Trial, self).fit(X, y)

        def transform(self, X):
            return super(Trial, self).transform(X)

    X = np.zeros((2, 2))
    assert Up().fit(X) is None
    assert Up().transform(X) is None


def test_is_valid_true_leaves_object_fitted(pkg_log):
    X = np.arange(6).reshape(3, 2)
    t = Trial()
    assert t.is_valid(X) is True
    assert t.seen_ is X
    assert pkg_log.records == []


def test_is_valid_false_logs_one_warning_with_exception(pkg_log):
    X = np.arange(6).reshape(3, 2)
    t = Trial(fail=True)
    assert t.is_valid(X) is False
    assert t.seen_ is X  # the trial is not undone
    [record] = pkg_log.records
    assert record.levelno == logging.WARNING
    assert record.getMessage() == (
        "Transfomer Trial, error in fit_transform, type(X): <class 'numpy.ndarray'>, error=bad"
    )
    exc = record.exc_info[1]
    assert type(exc) is ValueError and exc.args == ("bad",)
    assert record.exc_info[2] is not None and "bad" in pkg_log.text


def test_is_valid_type_of_list_input(pkg_log):
    assert Trial().is_valid([1, 2]) is False  # list + 1 fails
    assert "type(X): <class 'list'>, error=" in pkg_log.records[0].getMessage()


def test_interrupt_is_not_caught():
    class Interrupted(Trial):
        def transform(self, X):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        Interrupted().is_valid(np.zeros((1, 1)))


def test_rebound_logger_takes_effect(monkeypatch, caplog):
    other = logging.getLogger("h6.elsewhere")
    monkeypatch.setattr(lean_applier, "logger", other)
    caplog.set_level(logging.WARNING, logger="h6.elsewhere")
    assert Trial(fail=True).is_valid(np.zeros((1, 1))) is False
    assert [r.name for r in caplog.records] == ["h6.elsewhere"]


@needs_probe
class TestCppSubclass:
    def test_fit_transform_and_validity(self, pkg_log):
        X = np.array([[1.0, 10.0], [3.0, 30.0]])
        c = probe.Centerer()
        assert c.fit(X) is c
        np.testing.assert_array_equal(c.transform(X), [[-1.0, -10.0], [1.0, 10.0]])
        assert c.is_valid(X) is True and pkg_log.records == []

        words = np.array([["a", "b"]], dtype=object)
        assert c.is_valid(words) is False
        [record] = pkg_log.records
        assert record.getMessage().startswith(
            "Transfomer Centerer, error in fit_transform, type(X): <class 'numpy.ndarray'>, error="
        )
        assert isinstance(record.exc_info[1], TypeError)

    def test_pickle_keeps_fitted_state(self):
        X = np.array([[1.0], [3.0]])
        c = probe.Centerer().fit(X)
        r = pickle.loads(pickle.dumps(c))
        assert type(r) is probe.Centerer
        np.testing.assert_array_equal(r.transform(X), c.transform(X))

    def test_python_subclass_pickles(self):
        t = Trial(fail=True)
        r = pickle.loads(pickle.dumps(t))
        assert type(r) is Trial and r.fail is True
