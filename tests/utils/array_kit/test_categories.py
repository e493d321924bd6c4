import numpy as np
import pytest

from quarvel_libs.utils import array_kit as ak

pytestmark = pytest.mark.filterwarnings("ignore:Could not infer format")


def table():
    X = np.empty((4, 3), dtype=object)
    X[:, 0] = ["a b", "ab", "?", "c"]
    X[:, 1] = [1, 2, 1, 2]
    X[:, 2] = ["1.5", "2 .5", "1.5", "3"]
    return X


@pytest.mark.parametrize(
    "cat_indices, expected",
    [
        ([2, 0], [["ab", "ab", "c"], ["1.5", "2 .5", "3"]]),  # ascending columns; only char_str is compressed
        ([1, 1, 7], [[1, 2]]),
        ([], []),
    ],
)
def test_categories_per_column(cat_indices, expected):
    given = []
    result = ak.numpy_get_categories(table(), cat_indices, ["?"], given)
    assert result is given
    assert result == expected


def test_categories_into_a_new_list():
    assert ak.numpy_get_categories(table(), [], ["?"]) == []
    column = np.array(["x  y", "z", "x  y"], dtype=object)
    assert ak.numpy_get_categories(column, [0], None) == [["xy", "z"]]
    assert ak.numpy_get_categories(column.reshape(-1, 1), [0], None) == [["xy", "z"]]


def test_marker_list_is_handed_to_the_type_inference():
    X = np.array(["1", "2", "_"], dtype=object)
    markers = ["?"]
    # the unique values are all of them, also those after the discovered marker
    assert ak.numpy_get_categories(X, [0], markers) == [["1", "2", "_"]]
    assert markers == ["?", "_"]
