"""The public surface of the package, found rather than listed: every
extension module in the package tree, every public function and class it
defines, every public method of those classes, and for each a plausible call
(the baseline) that the fuzz then spoils one argument at a time."""
import copy
import importlib
import importlib.machinery
import inspect
import itertools
from pathlib import Path

import numpy as np
import pandas as pd

import quarvel_libs

from hostile import object_array

# Dunder methods worth fuzzing when a class defines them itself.
FUZZED_DUNDERS = ("__call__", "__setstate__", "__getitem__")


def extension_modules():
    """Dotted names of the extension modules in the installed package tree."""
    root = Path(quarvel_libs.__file__).parent
    suffixes = tuple(importlib.machinery.EXTENSION_SUFFIXES)
    names = set()
    for path in root.rglob("*"):
        for suffix in suffixes:
            if path.name.endswith(suffix):
                stem = path.name[: -len(suffix)]
                # another interpreter's build beside this one (its ABI tag left over)
                if "." not in stem:
                    names.add(".".join(path.relative_to(root.parent).with_name(stem).parts))
                break
    return sorted(names)


# ---- benign values, by parameter name ----------------------------------------
def obj2():
    return object_array(["a", 1.5, 3, "?", 2.0, 4, np.nan, 3.5, 5, "b", 1.0, 6, "a", np.nan, 7, "c", 2.5, 8],
                        (6, 3))


def num2():
    return np.array([[1.0, 2.0, 0.5], [2.5, np.nan, 1.5], [3.0, 4.0, 2.5],
                     [4.5, 5.0, 3.5], [5.0, 6.5, 4.5], [6.0, 7.0, 5.5]])


def obj1():
    return object_array(["a", "b", "?", np.nan, "a", "c"])


def num1():
    return np.array([1.0, 2.5, np.nan, 4.0, 5.0, 6.0])


def int1():
    return np.array([0, 1, 0, 1, 1, 0])


def frame():
    return pd.DataFrame({"a": [1.0, 2.0, np.nan, 4.0, 5.0, 6.0], "b": ["x", "y", "x", "?", "z", "y"],
                         "c": [1, 2, 3, 4, 5, 6]})


def series():
    return pd.Series([1.0, 2.0, np.nan, 4.0, 5.0, 6.0])


_MATRIX = [obj2, num2, frame, obj1, num1]
_COLUMN = [num1, obj1, series, int1]
_TARGET = [int1, num1]
_FALLBACK = [num1, obj2, frame, lambda: 1, lambda: "a", lambda: None, lambda: [0, 1], lambda: 0.5]

BENIGN = {
    **{n: _MATRIX for n in ("X", "data", "dfc")},
    **{n: [frame, num2] for n in ("dataframe", "df")},
    **{n: _COLUMN for n in ("x", "a", "p", "s", "l", "column", "col", "series", "row", "variable", "values")},
    **{n: _TARGET for n in ("y", "y_true", "y_pred", "actual", "pred")},
    **{n: [lambda: [0, 1], lambda: [0]] for n in ("columns", "columns_indices_list", "cols_to_be_transformed",
                                                    "column_ref_tuple", "permutation_indices", "cat_indices")},
    **{n: [lambda: ["?", ""], lambda: ["a"]] for n in ("values_reference_list", "reference_values_list",
                                                         "missing_values_reference_list", "ref_values",
                                                         "reference_set", "misslist", "missing_values_list",
                                                         "known_values_list", "filling_values_list",
                                                         "exclusion_list", "full_list", "exclude_list")},
    **{n: [lambda: 0, lambda: "a"] for n in ("column_ref",)},
    **{n: [lambda: "p", lambda: None] for n in ("name", "proposed_name")},
    **{n: [lambda: 1.5, lambda: "a", lambda: 0] for n in ("value", "default", "filling_value", "def_value")},
    "encoding": [lambda: "ordinal", lambda: "onehot"],
    "categories": [lambda: "auto"],
    "dtype": [lambda: np.float64],
    "handle_unknown": [lambda: "error", lambda: "ignore"],
    "strategy": [lambda: "most_frequent", lambda: "mean"],
    "missing_values": [lambda: np.nan, lambda: ["?"]],
    "filling_values": [lambda: 0, lambda: [0]],
    "learning_type": [lambda: "classification", lambda: "regression"],
    "test_size": [lambda: 0.5],
    "lower_q": [lambda: 0.25],
    "upper_q": [lambda: 0.75],
    "size": [lambda: 3],
    "func": [lambda: np.abs],
}


# Constructor keywords that keep a model small and single-threaded, so a
# baseline fit takes milliseconds.
CONSTRUCTOR_KEYWORDS = {
    "XGBClassifier": {"n_estimators": 2, "max_depth": 2, "n_jobs": 1},
}


def benign_candidates(param):
    return BENIGN.get(param.name, _FALLBACK)


# ---- callables ---------------------------------------------------------------
class Target:
    """One fuzzable callable: a function, a class (its constructor) or a
    method of an instance prepared once per module."""

    def __init__(self, module, qualname, func, owner=None):
        self.module, self.qualname, self.func, self.owner = module, qualname, func, owner
        try:
            self.signature = inspect.signature(func)
        except (TypeError, ValueError):
            self.signature = None
        self.baseline = None  # {param name: factory}, chosen by probe()
        self.keywords = dict(CONSTRUCTOR_KEYWORDS.get(qualname, {})) if isinstance(func, type) else {}

    @property
    def name(self):
        return f"{self.module}.{self.qualname}"

    def _unbound_method(self):
        if self.owner is None:
            return False
        static = inspect.getattr_static(self.owner.cls, self.qualname.split(".")[-1])
        return not isinstance(static, (staticmethod, classmethod))

    def slots(self):
        """The parameters a hostile value may take (self, *args, **kwargs excluded)."""
        if self.signature is None:
            return []
        params = list(self.signature.parameters.values())[1 if self._unbound_method() else 0:]
        return [p for p in params if p.kind not in (p.VAR_POSITIONAL, p.VAR_KEYWORD)]

    def callable_now(self):
        return not self._unbound_method() or self.owner.proto is not None

    def bound(self):
        """What to call: the function, or the method on a fresh copy of the prepared instance."""
        if not self._unbound_method():
            return self.func
        return getattr(self.owner.fresh(), self.qualname.split(".")[-1])

    def call(self, overrides=None):
        """Call with the baseline, the slots named in overrides spoiled; by
        keyword, except positional-only slots."""
        overrides = overrides or {}
        args, kwargs = [], {}
        for p in self.slots():
            if p.name in overrides:
                value = overrides[p.name]
            elif self.baseline and p.name in self.baseline:
                value = self.baseline[p.name]()
            elif p.kind == p.POSITIONAL_ONLY and p.default is not p.empty:
                value = p.default
            else:
                continue
            if p.kind == p.POSITIONAL_ONLY:
                args.append(value)
            else:
                kwargs[p.name] = value
        return self.bound()(*args, **dict(self.keywords, **kwargs))

    def probe(self, budget=24):
        """Pick benign values for the required slots so the plain call succeeds,
        if some choice does; hostile values then reach the code past the checks."""
        required = [p for p in self.slots() if p.default is p.empty]
        choice = {p.name: benign_candidates(p)[0] for p in required}
        self.baseline = dict(choice)
        if self._succeeds():
            return True
        tries = 0
        for p in required:
            for cand in benign_candidates(p)[1:]:
                tries += 1
                if tries > budget:
                    return False
                self.baseline = dict(choice, **{p.name: cand})
                if self._succeeds():
                    return True
            self.baseline = dict(choice)
        # Two-slot combinations of the first few candidates, for pairs like (X, y).
        for combo in itertools.islice(itertools.product(*[benign_candidates(p)[:3] for p in required]), budget):
            self.baseline = dict(zip([p.name for p in required], combo))
            if self._succeeds():
                return True
        self.baseline = dict(choice)
        return False

    def _succeeds(self):
        try:
            self.call()
            return True
        except Exception:
            return False


class Instance:
    """A class's prepared instance: constructed (and fitted if it can be) once,
    deep-copied for every call so one call's damage never reaches the next."""

    def __init__(self, cls, constructor):
        self.cls, self.constructor = cls, constructor
        self.proto = None

    def prepare(self):
        try:
            obj = self.constructor.call()
        except Exception:
            return False
        fit = getattr(obj, "fit", None)
        if callable(fit):
            fitting = Target(self.constructor.module, self.cls.__qualname__ + ".fit", fit)
            if fitting.probe():
                try:
                    fitting.call()
                except Exception:
                    pass
        self.proto = obj
        return True

    def fresh(self):
        try:
            return copy.deepcopy(self.proto)
        except Exception:
            return self.proto


def _concrete(cls):
    """A concrete subclass of an abstract class, its abstract methods answering
    their first argument, so the inherited methods can be called."""
    abstract = getattr(cls, "__abstractmethods__", frozenset())
    if not abstract:
        return cls
    body = {name: (lambda self, *a, **k: a[0] if a else None) for name in abstract}
    return type(cls.__name__ + "Concrete", (cls,), body)


def module_targets(modname):
    """Every public function, class and method the module defines itself."""
    module = importlib.import_module(modname)
    targets = []
    for name, value in vars(module).items():
        if name.startswith("_") or getattr(value, "__module__", None) != modname or not callable(value):
            continue
        if not isinstance(value, type):
            targets.append(Target(modname, name, value))
            continue
        ctor = Target(modname, name, value)
        targets.append(ctor)
        concrete = Target(modname, name, _concrete(value))
        concrete.keywords = dict(ctor.keywords)
        instance = Instance(value, concrete)
        for attr, member in vars(value).items():
            if attr.startswith("_") and attr not in FUZZED_DUNDERS:
                continue
            static = inspect.getattr_static(value, attr)
            if not (callable(static) or isinstance(static, (staticmethod, classmethod))):
                continue
            targets.append(Target(modname, f"{name}.{attr}", getattr(value, attr), owner=instance))
    return targets


def prepared_targets(modname):
    """The module's targets with their instances prepared and their baselines
    probed: (callable targets, the ones whose baseline call succeeds)."""
    targets = module_targets(modname)
    owners = {id(t.owner): t.owner for t in targets if t.owner is not None}
    for owner in owners.values():
        owner.prepare()
    live = [t for t in targets if t.callable_now()]
    return live, [t for t in live if t.probe()]
