import numpy as np
import pandas as pd
import pytest

from quarvel_libs.utils import row_draw as rd

X10 = np.arange(20).reshape(10, 2)
Y10 = np.array([0, 1] * 5)


def test_load_binds_names_in_order():
    names = [n for n in vars(rd) if not n.startswith("__") or n == "__all__"]
    assert names == ["__all__", "numbers", "Optional", "Union", "np", "pd", "train_test_split", "sample",
                     "numpy_sample_rows"]
    assert rd.__all__ == ["sample", "numpy_sample_rows"]


def test_no_test_size_returns_the_inputs():
    X_out, idx = rd.sample(X10)
    assert X_out is X10 and idx.tolist() == list(range(10))
    X_out, y_out, idx = rd.sample(X10, Y10)
    assert X_out is X10 and y_out is Y10 and idx.tolist() == list(range(10))


@pytest.mark.parametrize(
    "test_size, message",
    [(1.5, "Parameter 'test_size' is of type: <class 'float'>.It should be between 0 and 1. Its current value is: 1.5"),
     (0.0, "<class 'float'>.It should be between 0 and 1. Its current value is: 0.0"),
     (1.0, "Its current value is: 1.0"),
     (np.float64("nan"), "<class 'numpy.float64'>.It should be between 0 and 1. Its current value is: nan"),
     (10, "Parameter 'test_size' is of type: <class 'int'>.It should be between 0 and maximum number of 'X' rows. "
          "Its current value is: 10. Maximum number of rows is: 10"),
     (0, "Its current value is: 0. Maximum"),
     (-3, "Its current value is: -3. Maximum"),
     (np.int8(12), "<class 'numpy.int8'>.It should be between 0 and maximum")],
)
def test_test_size_checks(test_size, message):
    with pytest.raises(ValueError) as info:
        rd.sample(X10, Y10, test_size)
    assert message in str(info.value)


def test_unstratified_draw_without_targets():
    X_out, idx = rd.sample(X10, test_size=0.3)
    assert len(X_out) == 3 and (X_out == X10[idx]).all()
    again, idx2 = rd.sample(X10, test_size=0.3)
    assert (again == X_out).all() and (idx2 == idx).all()
    X_out, idx = rd.sample(X10, test_size=9, shuffle=False)
    assert idx.tolist() == list(range(1, 10))


def test_draw_with_targets_always_shuffles():
    X_out, y_out, idx = rd.sample(X10, Y10, test_size=4, shuffle=False, stratify_flag=False)
    assert idx.tolist() != [6, 7, 8, 9] and (X_out == X10[idx]).all() and (y_out == Y10[idx]).all()


def test_stratified_draw_keeps_class_shares():
    y = np.array([0] * 8 + [1] * 2)
    _, y_out, idx = rd.sample(X10, y, test_size=0.5)
    assert sorted(y_out.tolist()) == [0, 0, 0, 0, 1] and (y_out == y[idx]).all()


def test_single_member_class_retries_without_strata():
    y = np.array([0] * 9 + [1])
    X_out, y_out, idx = rd.sample(X10, y, test_size=0.3)
    assert len(X_out) == len(y_out) == len(idx) == 3 and (X_out == X10[idx]).all()


def test_split_errors(monkeypatch):
    calls = []

    def failing(*args, **kwargs):
        calls.append(kwargs["stratify"])
        raise ValueError("no luck here")

    monkeypatch.setattr(rd, "train_test_split", failing)
    # Not a strata problem: the error reaches the caller instead of an unsampled result.
    with pytest.raises(ValueError, match="no luck here"):
        rd.sample(X10, Y10, test_size=0.3)
    with pytest.raises(ValueError, match="no luck here"):
        rd.sample(X10, Y10, test_size=0.3, stratify_flag=False)
    assert calls[0] is Y10 and calls[1] is None

    def too_few(*args, **kwargs):
        calls.append(kwargs["stratify"])
        raise ValueError("a class with 1 member" if kwargs["stratify"] is not None else "retry failed")

    calls.clear()
    monkeypatch.setattr(rd, "train_test_split", too_few)
    with pytest.raises(ValueError, match="retry failed"):
        rd.sample(X10, Y10, test_size=0.3)
    assert calls == [Y10, None]


def test_data_frame_keeps_row_labels():
    frame = pd.DataFrame({"a": range(10)}, index=list("abcdefghij"))
    X_out, y_out, idx = rd.sample(frame, pd.Series(Y10, index=frame.index), test_size=4)
    assert list(X_out.index) == [frame.index[i] for i in idx] and list(y_out.index) == list(X_out.index)


@pytest.mark.parametrize("size", [0, -2, None])
def test_numpy_sample_rows_without_a_positive_size_keeps_every_row(size):
    X_out, y_out, idx = rd.numpy_sample_rows(X10, Y10, size, "classification")
    assert X_out is X10 and y_out is Y10 and idx == list(range(10))
    assert rd.numpy_sample_rows(X10, Y10, size, None, return_sampled_indices=False) == (X10, Y10)


@pytest.mark.parametrize("learning_type, stratify", [("classification", True), ("Classification", False),
                                                     ("binary", False), (None, False)])
def test_numpy_sample_rows_stratifies_classification_only(monkeypatch, learning_type, stratify):
    seen = []
    monkeypatch.setattr(rd, "sample", lambda **kw: seen.append(kw) or ("x", "y", "i"))
    assert rd.numpy_sample_rows(X10, Y10, 0.5, learning_type, random_state=4) == ("x", "y", "i")
    assert seen == [{"X": X10, "y": Y10, "test_size": 0.5, "random_state": 4, "stratify_flag": stratify}]
    assert rd.numpy_sample_rows(X10, Y10, 3, learning_type, return_sampled_indices=0) == ("x", "y")


def test_numpy_sample_rows_errors():
    with pytest.raises(TypeError, match=r"^Argument 'learning_type' has incorrect type \(expected str, got int\)$"):
        rd.numpy_sample_rows(X10, Y10, 0.5, 1)
    with pytest.raises(ValueError, match=r"not enough values to unpack \(expected 3, got 2\)"):
        rd.numpy_sample_rows(X10, None, 0.5, "regression")
    with pytest.raises(AttributeError):
        rd.numpy_sample_rows(X10, None, None, "regression")
    with pytest.raises(ValueError, match="between 0 and 1"):
        rd.numpy_sample_rows(X10, Y10, 1.5, "regression")
