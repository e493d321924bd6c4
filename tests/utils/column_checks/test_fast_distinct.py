"""The hashed distinct count of all-str object columns against np.unique's."""
import types

import numpy as np
import pytest

from quarvel_libs.utils import column_checks as cc


class Text(str):
    pass


def column(values):
    out = np.empty(len(values), dtype=object)
    out[:] = values
    return out


CASES = {
    "few labels": ["a", "b", "a", "c"] * 10,
    "two labels": ["x", "y"] * 30,
    "one label": ["same"] * 50,
    "equal texts, distinct objects": ["".join(["a", "b"]) for _ in range(40)] + ["ab", "ba"],
    "unicode and empty": ["é", "e\u0301", "", " ", "日本"] * 20,
    "many labels": [f"w{i}" for i in range(300)],
    "NaN among texts": ["a", float("nan"), "b"] * 20,
    "None among texts": ["a", None, "a"] * 20,
    "numbers": [1, 2.0, 1.0, True] * 20,
    "str subclass": [Text("a"), "a", "b"] * 20,
    "mixed text and number": ["1", 1] * 20,
    "strided view": None,
}


def inputs(name):
    if name == "strided view":
        return np.array([["a", 1], ["b", 2], ["a", 3]] * 20, dtype=object)[:, 0]
    return column(CASES[name])


CHECKS = ["is_categorical", "is_constant", "is_categorical_mult_cats", "is_lt80pc_unique_int"]


def outcome(fn, x):
    try:
        return fn(x)
    except Exception as e:  # noqa: BLE001 - the kind and text are compared
        return type(e), str(e)


@pytest.mark.parametrize("name", list(CASES))
def test_same_verdicts_as_np_unique(monkeypatch, name):
    x = inputs(name)
    fast = {check: outcome(getattr(cc, check), x) for check in CHECKS}
    # A rebound np.unique is obeyed, which forces the general path.
    slow_np = types.SimpleNamespace(**{k: getattr(np, k) for k in dir(np) if not k.startswith("__")})
    slow_np.unique = lambda *a, **k: np.unique(*a, **k)
    monkeypatch.setattr(cc, "np", slow_np)
    slow = {check: outcome(getattr(cc, check), x) for check in CHECKS}
    assert fast == slow


def test_count_threshold_is_exact():
    # 19 labels over 200 rows is categorical, 20 is not: the count must be exact.
    for labels, expected in [(19, True), (20, False), (2, True)]:
        x = column([f"l{i % labels}" for i in range(200)])
        assert cc.is_categorical(x) is expected
