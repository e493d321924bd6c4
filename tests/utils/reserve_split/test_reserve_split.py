import subprocess
import sys
import types

import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import array_kit
from quarvel_libs.utils import reserve_split as rs

NUMBER_OF_CLASSES_TEXT = ("The number of classes is greater than the number of rows reserved as holdout data. To "
                          "resolve this, either increase the proportion of the holdout data, or increase the size of "
                          "the data set.")
IMBALANCED_TEXT = "Label distribution is too imbalanced to generate a holdout set"


def test_load_binds_names_in_order():
    names = [n for n in vars(rs) if not n.startswith("__") or n == "__all__"]
    assert names == ["__all__", "Dict", "Tuple", "Union", "List", "Optional", "np", "pd", "array",
                     "train_test_split", "numpy_compute_missing_indicator", "global_missing_values_reference_list",
                     "make_holdout_split", "numpy_split_on_target_values", "ref_values_indicator", "filter_list",
                     "missing_values_indicator", "numpy_remove_missing_target_rows"]
    assert rs.__all__ == ["make_holdout_split", "numpy_remove_missing_target_rows"]
    assert rs.global_missing_values_reference_list is array_kit.global_missing_values_reference_list


def test_loading_never_imports_the_fairness_split():
    code = ("import sys\n"
            "class Spy:\n"
            "    def find_spec(self, name, path=None, target=None):\n"
            "        if name.startswith('pellor'): print('imported', name)\n"
            "sys.meta_path.insert(0, Spy())\n"
            "import quarvel_libs.utils.reserve_split\nprint('loaded')")
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.split() == ["loaded"]


# ---- make_holdout_split -----------------------------------------------------

class FakeSplit:
    """Records each call; the holdout target holds one class until `good_from` calls were made."""

    def __init__(self, good_from=None, errors=()):
        self.calls, self.good_from, self.errors = [], good_from, list(errors)

    def __call__(self, x, y, rows, **kwargs):
        self.calls.append((rows, kwargs))
        if self.errors:
            raise self.errors.pop(0)
        good = self.good_from is not None and len(self.calls) >= self.good_from
        holdout_y = np.array([0, 1]) if good else np.array([0, 0])
        return ["xt", "xh", np.array([0, 1]), holdout_y, "it", "ih"]


@pytest.fixture
def fake_split(monkeypatch):
    def install(**kwargs):
        fake = FakeSplit(**kwargs)
        monkeypatch.setattr(rs, "train_test_split", fake)
        return fake
    return install


def split(**kwargs):
    args = dict(x=np.zeros((10, 2)), y=np.arange(10) % 2, learning_type="classification", test_size=0.2)
    args.update(kwargs)
    return rs.make_holdout_split(**args)


@pytest.mark.parametrize("start, sizes", [(0.2, [0.2, 0.4, 0.8]), (0.25, [0.25, 0.5]), (0.6, [0.6]),
                                          (0.5, [0.5])])
def test_holdout_share_doubles_until_it_gives_up(fake_split, start, sizes):
    fake = fake_split()
    with pytest.raises(ValueError, match=f"^{IMBALANCED_TEXT}$") as info:
        split(test_size=start)
    assert [k["test_size"] for _, k in fake.calls] == sizes
    assert info.value.__cause__ is None


@pytest.mark.parametrize("learning_type", ["classification", "binary", "multiclass"])
def test_classification_split_is_stratified_and_shuffled(fake_split, learning_type):
    fake = fake_split(good_from=2)
    y = np.arange(10) % 2
    x_hold, y_hold, i_hold = split(y=y, learning_type=learning_type, test_size=0.25, random_state=7,
                                   time_ordered_data=True)
    assert (x_hold, y_hold.tolist(), i_hold) == ("xh", [0, 1], "ih")
    assert len(fake.calls) == 2
    rows, kwargs = fake.calls[0]
    assert rows == range(10) and list(kwargs) == ["test_size", "random_state", "stratify", "shuffle"]
    assert kwargs["random_state"] == 7 and kwargs["stratify"] is y and kwargs["shuffle"] is True
    assert [k["test_size"] for _, k in fake.calls] == [0.25, 0.5]


def test_test_size_is_passed_on_as_a_float(fake_split):
    fake = fake_split()
    split(learning_type="regression", test_size=1)
    assert type(fake.calls[0][1]["test_size"]) is float and fake.calls[0][1]["test_size"] == 1.0


@pytest.mark.parametrize("learning_type, time_ordered, shuffle",
                         [("Classification", False, True), ("regression", True, False), (None, 0, True),
                          ("anything", "yes", False)])
def test_plain_split_is_one_call_without_strata(fake_split, learning_type, time_ordered, shuffle):
    fake = fake_split()
    out = split(learning_type=learning_type, time_ordered_data=time_ordered, fairness_info={"no": "keys"})
    assert out[0] == "xh" and out[2] == "ih" and len(out) == 3
    assert len(fake.calls) == 1
    assert fake.calls[0][1] == {"test_size": 0.2, "random_state": 33, "shuffle": shuffle}


@pytest.mark.parametrize("flag, width", [(True, 3), ("no", 3), (0, 6), (False, 6)])
def test_result_width(fake_split, flag, width):
    fake_split(good_from=1)
    out = split(return_only_holdout=flag)
    assert len(out) == width and out[-1] == "ih"
    if width == 6:
        assert out[:2] == ("xt", "xh") and out[4] == "it"


def test_unpacking_other_than_six_results(monkeypatch):
    monkeypatch.setattr(rs, "train_test_split", lambda *a, **k: (1, 2, 3, 4, 5))
    with pytest.raises(ValueError, match=r"not enough values to unpack \(expected 6, got 5\)"):
        split(learning_type="regression")


@pytest.mark.parametrize(
    "kwargs, message",
    [({"learning_type": 5}, "Argument 'learning_type' has incorrect type (expected str, got int)"),
     ({"learning_type": type("S", (str,), {})("binary")},
      "Argument 'learning_type' has incorrect type (expected str, got S)"),
     ({"test_size": "0.2"}, "must be real number, not str")],
)
def test_entry_checks(fake_split, kwargs, message):
    fake = fake_split()
    with pytest.raises(TypeError) as info:
        split(**kwargs)
    assert str(info.value) == message and fake.calls == []


def test_arguments_are_keyword_only():
    with pytest.raises(TypeError):
        rs.make_holdout_split(np.zeros((4, 1)), y=np.zeros(4), learning_type=None, test_size=0.5)
    with pytest.raises(TypeError, match="'x'"):
        rs.make_holdout_split(y=np.zeros(4), learning_type=None, test_size=0.5)


def test_single_member_class_retries_without_strata():
    y = np.array([0, 1] * 10 + [2])
    x = np.arange(len(y) * 2).reshape(-1, 2)
    out = rs.make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.3, return_only_holdout=False)
    x_train, x_hold, y_train, y_hold, i_train, i_hold = out
    assert sorted(list(i_train) + list(i_hold)) == list(range(len(y)))
    assert (x_hold == x[list(i_hold)]).all() and (y_train == y[list(i_train)]).all()


def test_too_few_holdout_rows_for_the_classes_names_the_cause():
    y = np.arange(10).repeat(2)
    with pytest.raises(ValueError) as info:
        rs.make_holdout_split(x=np.zeros((20, 1)), y=y, learning_type="multiclass", test_size=0.2)
    assert str(info.value) == NUMBER_OF_CLASSES_TEXT
    assert isinstance(info.value.__cause__, ValueError) and "number of classes" in str(info.value.__cause__)


def test_other_splitter_errors_pass_unchanged(fake_split):
    error = ValueError("something else")
    fake_split(errors=[error])
    with pytest.raises(ValueError) as info:
        split()
    assert info.value is error
    interrupt = KeyboardInterrupt()
    fake_split(errors=[interrupt])
    with pytest.raises(KeyboardInterrupt):
        split()


@pytest.fixture
def fair_module(monkeypatch):
    calls = []
    module = types.ModuleType("pellor.lib.torvik.util")

    def fair_stratified_train_test_split(x, y, rows, **kwargs):
        calls.append((rows, kwargs))
        if module.error is not None:
            raise module.error
        return ["xt", "xh", np.array([0, 1]), module.holdout_y, "it", "ih"]

    module.holdout_y = np.array([0, 1])
    module.fair_stratified_train_test_split = fair_stratified_train_test_split
    module.error = None
    module.calls = calls
    for name in ("pellor", "pellor.lib", "pellor.lib.torvik"):
        monkeypatch.setitem(sys.modules, name, types.ModuleType(name))
    monkeypatch.setitem(sys.modules, "pellor.lib.torvik.util", module)
    return module


FAIRNESS = {"favorable_labels": [1], "protected_attributes": [{"feature": "a", "reference_group": [0]}]}


def test_fairness_split_is_imported_and_called_at_each_attempt(fair_module, fake_split):
    fake = fake_split()
    assert split(fairness_info=FAIRNESS, random_state=5)[2] == "ih"
    assert fake.calls == []
    rows, kwargs = fair_module.calls[0]
    assert rows == range(10)
    assert list(kwargs) == ["favorable_labels", "protected_attributes", "test_size", "random_state"]
    assert kwargs["favorable_labels"] is FAIRNESS["favorable_labels"] and kwargs["random_state"] == 5
    fair_module.holdout_y = np.array([1, 1])
    with pytest.raises(ValueError, match=IMBALANCED_TEXT):
        split(fairness_info=FAIRNESS)
    assert [k["test_size"] for _, k in fair_module.calls[1:]] == [0.2, 0.4, 0.8] and fake.calls == []


def test_fairness_split_errors(fair_module, fake_split):
    fake = fake_split(good_from=1)
    fair_module.error = ValueError("The least populated classes in y have only 1 member")
    assert split(fairness_info=FAIRNESS)[2] == "ih"
    assert len(fair_module.calls) == 1 and fake.calls[0][1]["stratify"] is None
    with pytest.raises(KeyError):
        split(fairness_info={"favorable_labels": [1]})
    del fair_module.fair_stratified_train_test_split
    with pytest.raises(ImportError, match="cannot import name 'fair_stratified_train_test_split'"):
        split(fairness_info=FAIRNESS)


def test_fairness_split_absent(fake_split, monkeypatch):
    monkeypatch.delitem(sys.modules, "pellor.lib.torvik.util", raising=False)
    monkeypatch.setitem(sys.modules, "pellor", None)
    fake = fake_split(good_from=1)
    with pytest.raises(ImportError):
        split(fairness_info=FAIRNESS)
    assert fake.calls == []
    assert split(learning_type="regression", fairness_info=FAIRNESS)[2] == "ih"


@pytest.mark.parametrize("message", ["The least populated class in y has only 1 member, which is too few.",
                                     "The least populated classes in y have only 1 member, which is too few."])
def test_too_few_members_in_either_release_wording(fake_split, message):
    fake = fake_split(good_from=2, errors=[ValueError(message)])
    split()
    assert [k["stratify"] is None for _, k in fake.calls] == [False, True]


# ---- target rows ------------------------------------------------------------

WORDS = np.array(["one", "two", "three", "four"])


@pytest.mark.parametrize(
    "ref_values, flag, output_type, expected",
    [(["two", "one"], False, "list", [0, 1]),
     (["two", "one"], False, "int", [1, 1, 0, 0]),
     (["two", "one"], False, "bool", [True, True, False, False]),
     (["two", "one"], True, "bool", [False, False, True, True]),
     (["two", "one"], True, None, [2, 3]),
     ({"two", "one"}, False, "list", [0, 1]),
     (frozenset({"four"}), False, "int", [0, 0, 0, 1]),
     ([], False, "int", []),
     (None, False, "bool", [])],
)
def test_ref_values_indicator(ref_values, flag, output_type, expected):
    out = rs.ref_values_indicator(WORDS, ref_values, flag, output_type)
    assert type(out) is list and out == expected
    assert all(type(v) in (int, bool) for v in out)


def test_ref_values_indicator_checks():
    with pytest.raises(ValueError, match=r"^y is not of type: pd.DataFrame or np.array. y type: <class 'list'>$"):
        rs.ref_values_indicator(["a"], [])
    with pytest.raises(TypeError, match=r"expected str, got bytes"):
        rs.ref_values_indicator(WORDS, ["one"], output_type=b"int")
    assert rs.ref_values_indicator(pd.Series(WORDS, index=[7, 7, 8, 8]), ["three"]) == [2]


@pytest.mark.parametrize(
    "full, exclude, expected",
    [([3, 1, 3, 2], [2], [3, 1, 3]), ([1, 2], [], [1, 2]), ([], [1], [])],
)
def test_filter_list(full, exclude, expected):
    assert rs.filter_list(full, exclude) == expected


@pytest.mark.parametrize(
    "full, exclude, message",
    [((1, 2), [1], "Argument 'full_list' has incorrect type (expected list, got tuple)"),
     ([1], {1}, "Argument 'exclude_list' has incorrect type (expected list, got set)"),
     ([1], None, "'NoneType' object is not iterable"),
     (None, [1], "'NoneType' object is not iterable"),
     ([1], [[1]], "unhashable type: 'list'")],
)
def test_filter_list_errors(full, exclude, message):
    with pytest.raises(TypeError) as info:
        rs.filter_list(full, exclude)
    assert str(info.value) == message


def test_split_on_target_values():
    y = np.array([1, 2, 1, 3])
    X = np.arange(8).reshape(4, 2)
    y_ref, y_other, ref, other = rs.numpy_split_on_target_values(y, ref_values=[1], return_indices=True)
    assert y_ref.tolist() == [1, 1] and y_other.tolist() == [2, 3] and (ref, other) == ([0, 2], [1, 3])
    X_ref, y_ref, X_other, y_other = rs.numpy_split_on_target_values(y, X, {1})
    assert X_ref.tolist() == [[0, 1], [4, 5]] and X_other.tolist() == [[2, 3], [6, 7]]
    out = rs.numpy_split_on_target_values(y, X, [9], return_indices=True)
    assert out[0] is None and out[1] is None and out[2] is X and out[3] is y and out[4:] == ([], [0, 1, 2, 3])
    assert rs.numpy_split_on_target_values(y, X, []) is X
    assert rs.numpy_split_on_target_values(y) is y


def test_split_on_target_values_takes_pandas_rows_by_position():
    y = pd.Series([1, 2, 1, 3], index=[3, 2, 1, 0])
    X = pd.DataFrame({"a": [10, 20, 30, 40]}, index=[3, 3, 1, 0])
    X_ref, y_ref, X_other, y_other = rs.numpy_split_on_target_values(y, X, [1])
    assert y_ref.tolist() == [1, 1] and y_other.tolist() == [2, 3]
    assert isinstance(X_ref, np.ndarray) and X_ref.tolist() == [[10], [30]] and X_other.tolist() == [[20], [40]]
    with pytest.raises(ValueError, match="y type: <class 'list'>"):
        rs.numpy_split_on_target_values([1, 2], ref_values=[1])


MIXED = np.array(["a", "?", "b", np.nan], dtype=object)


@pytest.mark.parametrize(
    "flag, output_type, expected",
    [(False, "list", [1, 3]), (True, "list", [0, 2]), (False, "int", np.array([0, 1, 0, 1])),
     (False, "bool", np.array([False, True, False, True])), (True, "bool", np.array([True, False, True, False]))],
)
def test_missing_values_indicator(flag, output_type, expected):
    out = rs.missing_values_indicator(MIXED, None, flag, output_type)
    if isinstance(expected, list):
        assert type(out) is list and out == expected
    else:
        assert isinstance(out, np.ndarray) and out.dtype == expected.dtype and (out == expected).all()


def test_missing_values_indicator_markers_and_globals(monkeypatch):
    assert rs.missing_values_indicator(MIXED, ["b"]) == [2]
    assert rs.missing_values_indicator(pd.DataFrame({"t": MIXED})) == [1, 3]
    assert rs.missing_values_indicator(pd.Series(MIXED, index=[4, 4, 5, 5])) == [1, 3]
    seen = []

    def fake(X, markers, **kwargs):
        seen.append((markers, kwargs))
        return np.array([True, False]), [], []

    monkeypatch.setattr(rs, "numpy_compute_missing_indicator", fake)
    assert rs.missing_values_indicator(np.zeros(2)) == [0]
    assert seen == [(array_kit.global_missing_values_reference_list, {"stop_at_one_missing_value_flag": False})]
    assert seen[0][0] is array_kit.global_missing_values_reference_list


def test_remove_missing_target_rows():
    y = np.array([1.0, np.nan, 2.0, np.nan, 3.0], dtype=object)
    X = np.arange(10).reshape(5, 2)
    X_kept, y_kept, kept, X_missing, y_missing, missing = rs.numpy_remove_missing_target_rows(y, X)
    assert X_kept.tolist() == [[0, 1], [4, 5], [8, 9]] and y_kept.tolist() == [1.0, 2.0, 3.0]
    assert kept == [0, 2, 4] and missing == [1, 3] and X_missing.tolist() == [[2, 3], [6, 7]]
    assert len(y_missing) == 2
    clean = np.array([1, 2, 3])
    out = rs.numpy_remove_missing_target_rows(clean)
    assert out[0] is clean and out[1:] == ([0, 1, 2], None, [])
    out = rs.numpy_remove_missing_target_rows(clean, X[:3])
    assert out[0] is not None and out[3] is None and out[5] == []


def test_remove_missing_target_rows_with_repeated_labels():
    y = pd.Series(["a", "?", "b", "c"], index=[0, 0, 1, 1])
    X = pd.DataFrame({"v": [1, 2, 3, 4]}, index=[0, 0, 1, 1])
    X_kept, y_kept, kept, X_missing, y_missing, missing = rs.numpy_remove_missing_target_rows(y, X)
    assert y_kept.tolist() == ["a", "b", "c"] and X_kept["v"].tolist() == [1, 3, 4]
    assert y_missing.tolist() == ["?"] and X_missing["v"].tolist() == [2] and missing == [1]


def test_library_splitter_gives_what_a_stand_in_would(monkeypatch):
    from sklearn.model_selection import train_test_split
    x = np.arange(60).reshape(30, 2)
    cases = [dict(y=np.array([0, 1, 2] * 10), learning_type="multiclass", test_size=0.2),
             dict(y=np.array([0, 1] * 14 + [2, 3]), learning_type="binary", test_size=0.1),
             dict(y=np.arange(30.0), learning_type="regression", test_size=0.3, time_ordered_data=True),
             dict(y=np.arange(30), learning_type=None, test_size=7 / 30, random_state=None)]
    fast = []
    for case in cases:
        np.random.seed(1)
        fast.append(rs.make_holdout_split(x=x, return_only_holdout=False, **case))
    monkeypatch.setattr(rs, "train_test_split", lambda *a, **k: train_test_split(*a, **k))
    for case, ours in zip(cases, fast):
        np.random.seed(1)
        theirs = rs.make_holdout_split(x=x, return_only_holdout=False, **case)
        for got, want in zip(ours, theirs):
            assert type(got) is type(want) and np.array_equal(got, want)
        assert all(type(i) is int for i in ours[4] + ours[5])


NAN = float("nan")


@pytest.mark.parametrize("part", [
    np.array([3, 3, 3]), np.array([3, 3, 4]), np.array([], dtype=np.int64), np.array([7]),
    np.array([NAN, NAN]), np.array([NAN, 1.0]), np.array([1.0, NAN]), np.array([0.0, -0.0]),
    np.array([np.inf, np.inf]), np.array([1, 1, 2], dtype=np.float32), np.array([255, 255], dtype=np.uint8),
    np.array([2**63, 2**63 + 1], dtype=np.uint64), np.array([1, 1, 1], dtype=">i4"), np.array([1, 2, 1])[::2],
    np.array([True, False]), np.array(["a", "a"], dtype=object), np.array([[1, 1], [1, 2]]),
    pd.Series([1, 1, 2])])
def test_class_count_read_natively_agrees_with_np_unique(monkeypatch, part):
    def attempts():
        calls = []

        def fake(*args, **kwargs):
            calls.append(kwargs["test_size"])
            return ["xt", "xh", part, part, "it", "ih"]

        monkeypatch.setattr(rs, "train_test_split", fake)
        try:
            split(test_size=0.25)
        except ValueError as error:
            return calls, str(error)
        return calls, None

    native = attempts()
    monkeypatch.setattr(rs, "np", types.SimpleNamespace(unique=np.unique))
    assert native == attempts()


def _parts_as_data(parts):
    return [(type(p), p.dtype, p.shape, p.flags.c_contiguous, p.tolist()) if isinstance(p, np.ndarray)
            else (type(p), p.to_dict() if hasattr(p, "to_dict") else p) for p in parts]


ROWS_Y = np.arange(40) % 3
HOLDOUT_INPUTS = {
    "float rows": np.arange(80.0).reshape(40, 2),
    "one dimension": np.arange(40),
    "three dimensions": np.arange(160).reshape(40, 2, 2),
    "object rows": np.array([[f"t{i}", i] for i in range(40)], dtype=object),
    "column-ordered rows": np.asfortranarray(np.arange(80.0).reshape(40, 2)),
    "strided rows": np.arange(160.0).reshape(80, 2)[::2],
    "frame": pd.DataFrame({"a": np.arange(40.0)}, index=np.arange(40) * 2),
    "list": [[i] for i in range(40)],
}


@pytest.mark.parametrize("x", HOLDOUT_INPUTS.values(), ids=HOLDOUT_INPUTS.keys())
@pytest.mark.parametrize("kwargs", [dict(learning_type="classification"), dict(learning_type="regression"),
                                    dict(learning_type="regression", time_ordered_data=True),
                                    dict(learning_type="classification", y=np.arange(39) % 3)])
@pytest.mark.parametrize("only_holdout", [True, False])
def test_split_by_positions_matches_the_splitters_own_indexing(monkeypatch, x, kwargs, only_holdout):
    args = dict(x=x, y=ROWS_Y, test_size=0.25, random_state=np.random.RandomState(5),
                return_only_holdout=only_holdout) | kwargs
    runs = []
    for general in (False, True):
        if general:
            own = rs.train_test_split
            monkeypatch.setattr(rs, "train_test_split", lambda *a, **k: own(*a, **k))
            args["random_state"] = np.random.RandomState(5)
        try:
            runs.append(_parts_as_data(rs.make_holdout_split(**args)))
        except ValueError as e:  # rows of x and y that differ in number
            runs.append(str(e))
        runs.append(args["random_state"].randint(10**9))  # the caller's generator advanced alike
    assert runs[:2] == runs[2:]
