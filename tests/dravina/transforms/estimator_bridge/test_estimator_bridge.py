import copy
import inspect
import pickle

import numpy as np
import pytest
from sklearn.base import TransformerMixin, clone
from sklearn.decomposition import PCA
from testkit import native_test_module

from quarvel_libs.dravina.transforms import estimator_bridge
from quarvel_libs.dravina.transforms.estimator_bridge import SEED, DravinaTransformer


native = native_test_module("qv_bridge_derived")
needs_native = pytest.mark.skipif(native is None, reason="test-only module qv_bridge_derived not built")


class Pair(DravinaTransformer):
    def __init__(self, a, b=2):
        super().__init__()
        self.a = a
        self.b = b

    def fit(self, X, y=None):
        return self

    def transform(self, X):
        return self.safe_computed_columns([np.asarray(X) * self.b], X, False)


class Bare(DravinaTransformer):
    pass


class Holder(DravinaTransformer):
    def __init__(self, fun=np.sqrt, name="sqrt", value=None):
        super().__init__()
        self.fun = fun
        self.name = name
        self.value = value


def path_of(cls):
    return f"{cls.__module__}.{cls.__qualname__}"


def fresh_positions(n, cap, draws=1):
    """Positions kept by the same calls made from Python on a fresh generator."""
    rng = np.random.default_rng(seed=33)
    out = []
    for _ in range(draws):
        idx = rng.choice(range(n), cap, replace=False)
        idx.sort()
        out.append([int(i) for i in idx])
    return out


class Descriptor:
    """A candidate space of n positions whose candidates are (pos, -pos)."""

    def __init__(self, n):
        self.n = n
        self.size_calls = 0
        self.decoded = []

    def get_size(self):
        self.size_calls += 1
        return self.n

    def get_candidate(self, index):
        self.decoded.append(index)
        return (int(index), -int(index))


# ---- module surface ---------------------------------------------------------


def test_module_surface():
    assert SEED == 33 and type(SEED) is int
    assert DravinaTransformer.__bases__ == (TransformerMixin,)
    assert estimator_bridge.copy is copy and estimator_bridge.inspect is inspect
    assert estimator_bridge.numpy is np and estimator_bridge.TransformerMixin is TransformerMixin
    methods = [k for k in DravinaTransformer.__dict__ if not k.startswith("__") or k in ("__init__", "__repr__")]
    methods = [k for k in methods if k != "_sklearn_auto_wrap_output_keys"]
    assert methods == [
        "__init__", "get_params", "set_params", "__repr__", "_get_repr", "reduce_count_of_candidates",
        "reduce_count_of_candidates_from_search_space_descriptor", "get_obj_clone_or_new_class_obj",
        "safe_concat_columns", "safe_computed_columns",
    ]
    for name in ("_get_repr", "safe_concat_columns", "safe_computed_columns"):
        assert isinstance(DravinaTransformer.__dict__[name], classmethod)
    assert str(inspect.signature(DravinaTransformer)) == "()"
    assert str(inspect.signature(DravinaTransformer.get_params)) == "(self, deep=True)"
    assert str(inspect.signature(DravinaTransformer.set_params)) == "(self, **params)"
    assert str(inspect.signature(DravinaTransformer.safe_computed_columns)) == "(new_cols, X, return_only_new)"


def test_each_instance_owns_a_generator_seeded_33():
    a, b = Pair(1), Pair(1)
    assert isinstance(a.rng, np.random.Generator) and a.rng is not b.rng
    assert a.rng.bit_generator.state == np.random.default_rng(seed=33).bit_generator.state


def test_seed_is_read_when_constructing(monkeypatch):
    monkeypatch.setattr(estimator_bridge, "SEED", 5)
    assert Pair(1).rng.bit_generator.state == np.random.default_rng(seed=5).bit_generator.state


# ---- parameter view ---------------------------------------------------------


def test_get_params_reads_stored_objects_in_signature_order():
    a, b = object(), [1]
    t = Pair(a, b)
    params = t.get_params()
    assert list(params) == ["a", "b"]
    assert params["a"] is a and params["b"] is b
    assert t.get_params(deep=False) == params and t.get_params() is not params


def test_get_params_missing_attribute_is_key_error():
    t = Pair(1)
    del t.b
    with pytest.raises(KeyError, match="^'b'$"):
        t.get_params()
    with pytest.raises(KeyError, match="^'b'$"):
        repr(t)


def test_get_params_ignores_class_attributes():
    class ClassLevel(Pair):
        b = 7

    t = ClassLevel(1)
    del t.b
    with pytest.raises(KeyError, match="b"):
        t.get_params()


def test_class_without_constructor():
    assert Bare().get_params() == {}
    assert repr(Bare()) == path_of(Bare) + "()"
    assert repr(DravinaTransformer()) == "quarvel_libs.dravina.transforms.estimator_bridge.DravinaTransformer()"


def test_set_params_is_refused():
    t = Pair(1)
    with pytest.raises(NotImplementedError, match="^set_params not implemented yet$"):
        t.set_params(a=5)
    with pytest.raises(NotImplementedError, match="^set_params not implemented yet$"):
        t.set_params()
    assert t.a == 1


def test_scikit_learn_citizenship():
    t = Pair([1, 2], b=3)
    twin = clone(t)
    assert type(twin) is Pair and twin.get_params() == {"a": [1, 2], "b": 3} and twin.a is not t.a
    t.rng.random()
    back = pickle.loads(pickle.dumps(t))
    assert back.get_params() == t.get_params()
    assert back.rng.bit_generator.state == t.rng.bit_generator.state
    X = np.arange(6.0).reshape(3, 2)
    np.testing.assert_array_equal(t.fit_transform(X), np.hstack([X, X * 3]))


@needs_native
def test_native_subclass():
    t = native.NativeUnary(np.log1p, name="log1p")
    assert t.get_params() == {"fun": np.log1p, "name": "log1p", "datatypes": None}
    assert repr(t) == "qv_bridge_derived.NativeUnary(fun = numpy.log1p, name = 'log1p', datatypes = None)"
    assert t.rng.bit_generator.state == np.random.default_rng(seed=33).bit_generator.state
    twin = clone(t)
    assert twin.get_params() == t.get_params() and twin is not t
    X = np.ones((2, 1))
    np.testing.assert_allclose(t.fit_transform(X), [[1, np.log(2)], [1, np.log(2)]])


# ---- text form ---------------------------------------------------------------


class Fragile:
    """An object whose get_params lookup fails with something other than AttributeError."""

    @property
    def get_params(self):
        raise RuntimeError("boom")

    def __str__(self):
        return "fragile"


@pytest.mark.parametrize(
    "value, item",
    [
        (np.sqrt, "value = numpy.sqrt"),
        (np.abs, "value = numpy.absolute"),
        ("sqrt", "value = 'sqrt'"),
        (np.str_("x"), "value = x"),
        (None, "value = None"),
        (1.5, "value = 1.5"),
        ([1, "a"], "value = [1, 'a']"),
        (Fragile(), "value = fragile"),
        (abs, "value = <built-in function abs>"),
    ],
)
def test_text_form_items(value, item):
    assert repr(Holder(value=value)) == f"{path_of(Holder)}(fun = numpy.sqrt, name = 'sqrt', {item})"


def test_text_form_nests_estimators():
    text = repr(Holder(value=PCA()))
    pca = "sklearn.decomposition._pca.PCA(" + ", ".join(
        k + " = " + (f"'{v}'" if type(v) is str else str(v)) for k, v in PCA().get_params().items()
    ) + ")"
    assert text.endswith(", value=" + pca + ")")
    inner = Pair(np.exp, "x")
    assert repr(Holder(value=inner)).endswith(f", value={path_of(Pair)}(a = numpy.exp, b = 'x'))")


@pytest.mark.parametrize("cls", [PCA, Pair])
def test_text_form_of_a_class_value_is_its_str(cls):
    # a class has get_params but no instance to call it on
    assert repr(Holder(value=cls)).endswith(f", value = {cls})")


def test_text_form_joins_the_name_before_building_the_value_text():
    built = []

    class Nested:
        def get_params(self):
            built.append(self)
            return {}

    class Loud:
        def __str__(self):
            built.append(self)
            return "loud"

    class Numbered(DravinaTransformer):
        def __init__(self, value):
            super().__init__()
            self.value = value

        def get_params(self, deep=True):
            return {1: self.value}

    for value in (Nested(), Loud(), np.sqrt):
        with pytest.raises(TypeError, match=r"\+: 'int' and 'str'"):
            repr(Numbered(value))
    assert built == []


def test_text_form_reads_numpy_per_item(monkeypatch):
    bare = Bare()
    monkeypatch.setattr(estimator_bridge, "numpy", object())
    assert repr(bare) == path_of(Bare) + "()"


def test_repr_always_goes_through_the_base():
    class OwnRepr(Pair):
        @classmethod
        def _get_repr(cls, instance):
            return "own"

    t = OwnRepr(1)
    assert repr(t) == f"{path_of(OwnRepr)}(a = 1, b = 2)"
    assert DravinaTransformer._get_repr(t) == repr(t)


# ---- candidate capping --------------------------------------------------------


@pytest.mark.parametrize("cap", [True, np.int64(5), 5.0, None])
def test_caps_not_named_int_never_cut(cap):
    t = Pair(1)
    candidates = list(range(100))
    desc = Descriptor(100)
    assert t.reduce_count_of_candidates(candidates, cap) is candidates
    assert t.reduce_count_of_candidates_from_search_space_descriptor(desc, cap) is None
    assert desc.size_calls == 0
    assert t.rng.bit_generator.state == np.random.default_rng(seed=33).bit_generator.state


def test_int_subclass_does_not_cut():
    class Cap(int):
        pass

    candidates = list(range(10))
    assert Pair(1).reduce_count_of_candidates(candidates, Cap(2)) is candidates


@pytest.mark.parametrize("n", [0, 4, 5])
def test_no_cut_up_to_the_cap(n):
    t = Pair(1)
    candidates = list(range(n))
    assert t.reduce_count_of_candidates(candidates, 5) is candidates
    desc = Descriptor(n)
    assert t.reduce_count_of_candidates_from_search_space_descriptor(desc, 5) is None
    assert desc.size_calls == 1 and desc.decoded == []
    assert t.rng.bit_generator.state == np.random.default_rng(seed=33).bit_generator.state


def test_cap_zero_gives_empty_lists():
    assert Pair(1).reduce_count_of_candidates(["a", "b", "c"], 0) == []
    assert Pair(1).reduce_count_of_candidates_from_search_space_descriptor(Descriptor(3), 0) == []


def test_list_cut_matches_python_draws():
    candidates = [f"c{i}" for i in range(5)]
    first, second = fresh_positions(5, 2, draws=2)
    t = Pair(1)
    kept = t.reduce_count_of_candidates(candidates, 2)
    assert kept == [candidates[i] for i in first] and kept is not candidates
    assert Pair(1).reduce_count_of_candidates(candidates, 2) == kept
    assert t.reduce_count_of_candidates(candidates, 2) == [candidates[i] for i in second]
    assert candidates == [f"c{i}" for i in range(5)]


@pytest.mark.parametrize(
    "make",
    [list, tuple, np.array, lambda xs: type("Seq", (list,), {})(xs)],
    ids=["list", "tuple", "ndarray", "list-subclass"],
)
def test_list_cut_on_other_sequences(make):
    base = list(range(0, 3000, 3))
    (positions,) = fresh_positions(len(base), 400)
    kept = Pair(1).reduce_count_of_candidates(make(base), 400)
    assert type(kept) is list and [int(x) for x in kept] == [base[i] for i in positions]


def test_list_cut_keeps_the_element_objects():
    candidates = [(i, i + 1) for i in range(50)]
    kept = Pair(1).reduce_count_of_candidates(candidates, 10)
    assert all(any(k is c for c in candidates) for k in kept)


def test_list_cut_indexes_with_numpy_integers():
    seen = []

    class Spy:
        def __len__(self):
            return 6

        def __getitem__(self, i):
            seen.append(type(i))
            return i * 10

    (positions,) = fresh_positions(6, 3)
    assert Pair(1).reduce_count_of_candidates(Spy(), 3) == [i * 10 for i in positions]
    assert seen and all(issubclass(t, np.integer) for t in seen)


def test_descriptor_cut_decodes_only_drawn_positions():
    desc = Descriptor(10**6)
    (positions,) = fresh_positions(10**6, 4)
    kept = Pair(1).reduce_count_of_candidates_from_search_space_descriptor(desc, 4)
    assert kept == [(i, -i) for i in positions]
    assert desc.size_calls == 2
    assert [int(i) for i in desc.decoded] == positions
    assert all(isinstance(i, np.integer) for i in desc.decoded)


def test_descriptor_cut_draws_anew_and_matches_list_form():
    t = Pair(1)
    first, second = fresh_positions(8, 3, draws=2)
    assert t.reduce_count_of_candidates_from_search_space_descriptor(Descriptor(8), 3) == [(i, -i) for i in first]
    assert t.reduce_count_of_candidates(list(range(8)), 3) == second


def test_negative_cap_fails_in_numpy():
    with pytest.raises(ValueError):
        Pair(1).reduce_count_of_candidates([1, 2, 3], -1)
    with pytest.raises(ValueError):
        Pair(1).reduce_count_of_candidates_from_search_space_descriptor(Descriptor(3), -1)


def test_descriptor_errors_pass_through():
    class Broken(Descriptor):
        def get_candidate(self, index):
            raise LookupError("no such candidate")

    with pytest.raises(LookupError, match="no such candidate"):
        Pair(1).reduce_count_of_candidates_from_search_space_descriptor(Broken(5), 2)


# ---- estimator arguments --------------------------------------------------------


def test_clone_or_new_class_obj():
    t = Pair(1)
    fresh = t.get_obj_clone_or_new_class_obj(PCA)
    assert type(fresh) is PCA
    pca = PCA(n_components=3)
    twin = t.get_obj_clone_or_new_class_obj(pca)
    assert type(twin) is PCA and twin is not pca and twin.n_components == 3
    for same in (np.sqrt, len, path_of):
        assert t.get_obj_clone_or_new_class_obj(same) is same
    data = {"k": [1]}
    copied = t.get_obj_clone_or_new_class_obj(data)
    assert copied == data and copied["k"] is not data["k"]


# ---- column joining --------------------------------------------------------------

X = np.arange(6).reshape(3, 2)
A = np.full((3, 1), 10)
B = np.full((3, 2), 20)


@pytest.mark.parametrize(
    "new_cols, return_only_new, expected",
    [
        ([A, B], False, np.hstack([X, A, B])),
        ([A, B], True, np.hstack([A, B])),
        ([B], 1, B),
    ],
)
def test_safe_computed_columns(new_cols, return_only_new, expected):
    np.testing.assert_array_equal(DravinaTransformer.safe_computed_columns(new_cols, X, return_only_new), expected)


def test_safe_computed_columns_without_new_columns():
    assert Pair(1).safe_computed_columns([], X, False) is X
    empty = DravinaTransformer.safe_computed_columns([], X, True)
    assert empty.shape == (3, 0) and empty.dtype == np.float32


def test_safe_concat_columns():
    np.testing.assert_array_equal(DravinaTransformer.safe_concat_columns([A, B], X), np.hstack([A, B]))
    empty = DravinaTransformer.safe_concat_columns([], X)
    assert empty.shape == (3, 0) and empty.dtype == np.float32


@pytest.mark.parametrize("join", ["safe_concat_columns", "safe_computed_columns"])
def test_joining_errors_come_from_numpy(join):
    args = (False,) if join == "safe_computed_columns" else ()
    with pytest.raises(ValueError):
        getattr(DravinaTransformer, join)([A, np.ones((2, 1))], X, *args)
    with pytest.raises(ValueError, match="ambiguous"):
        getattr(DravinaTransformer, join)(np.ones((2, 2)), X, *args)
