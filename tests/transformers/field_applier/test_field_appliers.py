import inspect
import logging
import pickle

import numpy as np
import pytest

from quarvel_libs.transformers import lean_field_applier
from quarvel_libs.transformers.field_applier import FieldApplier
from quarvel_libs.transformers.lean_applier import LeanApplier
from quarvel_libs.transformers.lean_field_applier import LeanFieldApplier

from testkit import native_test_module

probe = native_test_module("qv_bases_probe")
needs_probe = pytest.mark.skipif(probe is None, reason="test-only module qv_bases_probe not built")


def tens(*columns):
    """10 x the sum of the given columns: tells single and tuple references apart."""
    return 10 * sum(columns)


class Tens(LeanFieldApplier):
    def __init__(self, *args, **kwargs):
        super().__init__(tens, *args, **kwargs)


class Calls(LeanFieldApplier):
    """Records what func receives; answers one column of ones."""

    def __init__(self, *args, **kwargs):
        self.received = []
        super().__init__(self.record, *args, **kwargs)

    def record(self, *args):
        self.received.append(args)
        return np.ones(len(args[0]))


@pytest.fixture
def X3():
    return np.arange(6).reshape(2, 3)


# ---- FieldApplier --------------------------------------------------------------

def test_field_applier_shape():
    assert FieldApplier.__abstractmethods__ == {"perform_transformation", "is_colref_valid", "perform_delete"}
    assert [k for k, v in vars(FieldApplier).items() if callable(v)] == [
        "__init__", "perform_transformation", "is_colref_valid", "perform_delete", "is_valid", "fit", "transform",
    ]
    assert str(inspect.signature(FieldApplier.__init__)) == (
        "(self, cols_to_be_transformed: Union[list, int], pass_x_and_col_ref_only: bool = False, "
        "delete_source_columns: bool = False)"
    )
    assert str(inspect.signature(FieldApplier.fit)) == (
        "(self, X: numpy.ndarray, y: numpy.ndarray = None) -> 'FieldApplier'"
    )
    assert str(inspect.signature(FieldApplier.perform_delete)) == (
        "(self, X: numpy.ndarray, column_ref: Union[tuple, int]) -> numpy.ndarray"
    )
    assert FieldApplier.__doc__.splitlines() == [
        "FieldApplier represents a transformer that acts on columns or tuples of columns.",
        "",
        "    Args:",
        "        :cols_to_be_transformed: list",
        "            A list of column indices to be transformed,",
        "            or tuples of indices to be transformed.",
        "        :pass_x_and_col_ref_only: bool",
        "            If True, perform_transformation will pass the x and the col_ref, not the entire column",
        "        :delete_source_columns: boolean",
        "            If True, delete the source columns of the transformation.",
        "",
        "    Kwargs:",
        "    ",
    ]


@pytest.mark.parametrize("name", ["perform_transformation", "is_colref_valid", "perform_delete"])
def test_abstract_steps_raise_bare_not_implemented(name, X3):
    t = Tens([0])
    with pytest.raises(NotImplementedError) as info:
        getattr(FieldApplier, name)(t, X3, 0)
    assert info.value.args == ()


def test_abstract_classes_cannot_be_instantiated():
    class NoDelete(FieldApplier):
        def perform_transformation(self, X, column_ref):
            return X

        def is_colref_valid(self, X, column_ref):
            return True

    for make in (lambda: FieldApplier([0]), lambda: NoDelete([0]), lambda: LeanFieldApplier(tens, [0])):
        with pytest.raises(TypeError, match="abstract"):
            make()


# ---- construction ----------------------------------------------------------------

@pytest.mark.parametrize("cols, stored", [(3, [3]), (True, [True]), (np.int64(3), None), ((0, 2), None), (None, None)])
def test_column_references_stored(cols, stored):
    t = Tens(cols)
    if stored is None:
        assert t.cols_to_be_transformed is cols
    else:
        assert t.cols_to_be_transformed == stored and type(t.cols_to_be_transformed[0]) is type(cols)
    assert t.pass_x_and_col_ref_only is False and t.delete_source_columns is False


def test_list_stored_as_given_and_func_set():
    refs = [0, (1, 2)]
    t = Tens(refs, pass_x_and_col_ref_only=1, delete_source_columns="yes")
    assert t.cols_to_be_transformed is refs
    assert (t.func, t.pass_x_and_col_ref_only, t.delete_source_columns) == (tens, 1, "yes")
    assert Tens(cols_to_be_transformed=[1]).cols_to_be_transformed == [1]


# ---- transform --------------------------------------------------------------------

@pytest.mark.parametrize(
    "refs, delete, expected",
    [
        ([2, 0], False, lambda X: np.column_stack((X, 10 * X[:, 2], 10 * X[:, 0]))),
        ((0, 2), False, lambda X: np.column_stack((X, 10 * X[:, 0], 10 * X[:, 2]))),
        ([(0, 2)], False, lambda X: np.column_stack((X, 10 * (X[:, 0] + X[:, 2])))),
        ([-1], False, lambda X: np.column_stack((X, 10 * X[:, 3]))),
        ([1, 3], True, lambda X: np.column_stack((X[:, [0, 2]], 10 * X[:, 1], 10 * X[:, 3]))),
    ],
    ids=["order", "tuple-as-list", "tuple-ref", "negative", "delete"],
)
def test_transform_appends_in_reference_order(refs, delete, expected):
    X = np.arange(8).reshape(2, 4)
    original = X.copy()
    t = Tens(refs, delete_source_columns=delete)
    assert t.fit(X) is t
    np.testing.assert_array_equal(t.transform(X), expected(X))
    np.testing.assert_array_equal(t.fit_transform(X, np.zeros(2)), expected(X))
    np.testing.assert_array_equal(X, original)


def test_empty_references(X3):
    assert Tens([]).transform(X3) is X3
    deleted = Tens([], delete_source_columns=True).transform(X3)
    assert deleted is not X3
    np.testing.assert_array_equal(deleted, X3)


def test_two_dimensional_result_adds_all_its_columns(X3):
    class Block(LeanFieldApplier):
        def __init__(self, *args, **kwargs):
            super().__init__(lambda col: np.column_stack((col, -col)), *args, **kwargs)

    np.testing.assert_array_equal(Block([1]).transform(X3), np.column_stack((X3, X3[:, 1], -X3[:, 1])))


def test_pass_x_and_col_ref_only_hands_current_array_and_reference(X3):
    t = Calls([0, (1, 2)], pass_x_and_col_ref_only=True)
    out = t.transform(X3)
    (x0, ref0), (x1, ref1) = t.received
    assert x0 is X3 and ref0 == 0
    assert x1.shape == (2, 4) and ref1 == (1, 2)
    assert out.shape == (2, 5)


def test_tuple_reference_hands_one_column_per_element(X3):
    t = Calls([(2, 0, 2)])
    t.transform(X3)
    [cols] = t.received
    assert len(cols) == 3
    for col, c in zip(cols, (2, 0, 2)):
        assert col.ndim == 1 and np.shares_memory(col, X3)
        np.testing.assert_array_equal(col, X3[:, c])


@pytest.mark.parametrize("ref, bad", [((0, 5), 5), ((-1,), -1), ((1, 3), 3)])
def test_tuple_reference_out_of_range(X3, ref, bad):
    with pytest.raises(AssertionError, match=rf"^Column out of range: {bad}, X has 3 columns\.$"):
        Tens([ref]).transform(X3)


def test_errors_propagate_unchanged(X3):
    boom = RuntimeError("boom")

    def fail(col):
        raise boom

    class Failing(LeanFieldApplier):
        def __init__(self, *args, **kwargs):
            super().__init__(fail, *args, **kwargs)

    with pytest.raises(RuntimeError) as info:
        Failing([0]).transform(X3)
    assert info.value is boom
    with pytest.raises(IndexError):
        Tens([5]).transform(X3)
    short = Tens([0])
    short.func = lambda col: col[:1]
    with pytest.raises(ValueError):  # the result has another number of rows
        short.transform(X3)
    with pytest.raises(TypeError):
        Tens(None).transform(X3)


def test_rebound_np_takes_effect(monkeypatch, X3):
    calls = []

    class CountingNumpy:
        def __getattr__(self, name):
            calls.append(name)
            return getattr(np, name)

    monkeypatch.setattr(lean_field_applier, "np", CountingNumpy())
    Tens([0], delete_source_columns=True).transform(X3)
    assert calls == ["column_stack", "delete"]


# ---- validity ----------------------------------------------------------------------

def test_is_valid_passes_every_reference_on_the_input(pkg_log, X3):
    t = Calls([0, (1, 2)])
    assert t.is_valid(X3) is True
    assert [len(args) for args in t.received] == [1, 2]
    assert pkg_log.records == []
    assert Tens([]).is_valid(X3) is True


def test_is_valid_stops_at_first_failure(pkg_log, X3):
    t = Calls([0, 7, 9])
    assert t.is_valid(X3) is False
    assert len(t.received) == 1
    [record] = pkg_log.records
    assert record.levelno == logging.WARNING
    assert record.getMessage() == (
        "Error accessing column reference 7, X has type: ndarray, "
        "error='index 7 is out of bounds for axis 1 with size 3'"
    )
    assert isinstance(record.exc_info[1], IndexError)


def test_is_colref_valid_names_tuple_reference(pkg_log, X3):
    assert Tens([(0, 4)]).is_colref_valid(X3, (0, 4)) is False
    assert pkg_log.records[0].getMessage() == (
        "Error accessing column reference (0, 4), X has type: ndarray, "
        "error='Column out of range: 4, X has 3 columns.'"
    )


def test_is_valid_is_the_column_trial_not_fit_transform(X3):
    class FitFails(Tens):
        def fit(self, X, y=None):
            raise ValueError("fit is not tried")

    assert FitFails([0]).is_valid(X3) is True
    assert LeanFieldApplier.is_valid is FieldApplier.is_valid
    assert LeanFieldApplier.__mro__[1:4] == (FieldApplier, LeanApplier, LeanApplier.__mro__[1])


def test_interrupt_passes_through_trial(X3):
    def interrupt(col):
        raise KeyboardInterrupt

    t = Tens([0])
    t.func = interrupt
    with pytest.raises(KeyboardInterrupt):
        t.is_valid(X3)


# ---- a subclass written in C++ ------------------------------------------------------

@needs_probe
class TestCppSubclass:
    def test_fit_transform_delete(self, X3):
        d = probe.Doubler([2, 0], delete_source_columns=True)
        assert d.func is probe.double_column
        assert d.fit(X3) is d
        expected = np.column_stack((X3[:, 1], 2 * X3[:, 2], 2 * X3[:, 0]))
        np.testing.assert_array_equal(d.transform(X3), expected)
        np.testing.assert_array_equal(d.fit_transform(X3), expected)

    def test_validity(self, pkg_log, X3):
        assert probe.Doubler(cols_to_be_transformed=[0, 2]).is_valid(X3) is True
        assert probe.Doubler([(0, 1)]).is_valid(X3) is False  # double_column takes one column
        [record] = pkg_log.records
        assert record.getMessage().startswith("Error accessing column reference (0, 1), X has type: ndarray, error=")
        assert isinstance(record.exc_info[1], TypeError)

    def test_pickle(self, X3):
        d = probe.Doubler(1, delete_source_columns=True)
        r = pickle.loads(pickle.dumps(d))
        assert type(r) is probe.Doubler and vars(r) == vars(d)
        np.testing.assert_array_equal(r.transform(X3), d.transform(X3))

    def test_python_subclass_pickles(self, X3):
        t = Tens([(0, 1)], delete_source_columns=True)
        r = pickle.loads(pickle.dumps(t))
        assert type(r) is Tens and r.func is tens
        np.testing.assert_array_equal(r.transform(X3), t.transform(X3))
