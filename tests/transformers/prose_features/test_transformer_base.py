import numpy as np
import pytest

import quarvel_libs.transformers.prose_features as pf


class TwoColumns(pf.SmallDataTextTransformer):
    def __init__(self, text_columns, column_headers_list, drop_columns, width=2):
        self.text_columns = text_columns
        self.column_headers_list = column_headers_list
        self.drop_columns = drop_columns
        self.width = width
        super().__init__("word2vec")

    def generate_feature(self, index, column):
        return np.full((len(column), self.width), float(index))


HEADERS = ["id", "review", "price", "title"]


@pytest.fixture
def table():
    return np.array([[0, "a b", 1.5, "x y"], [1, "c d", 2.5, "z w"]], dtype=object)


@pytest.mark.parametrize("drop, width, columns, names", [
    (False, 8, {"NewTextFeature_1_word2vec(review)": [0, 1], "NewTextFeature_3_word2vec(title)": [2, 3]},
     ["NewTextFeature_0_word2vec(review)_0", "NewTextFeature_1_word2vec(review)_1",
      "NewTextFeature_2_word2vec(title)_2", "NewTextFeature_3_word2vec(title)_3"]),
    (True, 6, {"NewTextFeature_1_word2vec(review)": [2, 3], "NewTextFeature_3_word2vec(title)": [4, 5]},
     ["NewTextFeature_2_word2vec(review)_2", "NewTextFeature_3_word2vec(review)_3",
      "NewTextFeature_4_word2vec(title)_4", "NewTextFeature_5_word2vec(title)_5"]),
])
def test_worked_example(table, drop, width, columns, names):
    original = table.copy()
    t = TwoColumns([1, 3], HEADERS, drop)
    assert t.columns_added_flag is False and t.first_time is True
    out = t.transform(table)
    assert out.shape == (2, width) and t.additional_columns == columns
    assert t.column_headers_list == HEADERS + names and t.first_time is False
    assert out[:, -4:].tolist() == [[0.0, 0.0, 1.0, 1.0]] * 2
    kept = [0, 2] if drop else [0, 1, 2, 3]
    assert out[:, :len(kept)].tolist() == original[:, kept].tolist()
    assert (table == original).all()
    headers = t.column_headers_list
    again = t.transform(table)
    assert again.shape == out.shape and t.column_headers_list is headers


def test_without_headers(table):
    t = TwoColumns([1, 3], [], False)
    t.transform(table)
    assert list(t.additional_columns) == ["NewTextFeature_1_word2vec()", "NewTextFeature_3_word2vec()"]
    assert t.column_headers_list[:3] == ["", "", "NewTextFeature_0_word2vec()_0"] and len(t.column_headers_list) == 6


def test_wide_blocks_and_no_text_columns(table):
    t = TwoColumns([1, 3], HEADERS, False, width=30)
    t.transform(table)
    assert t.additional_columns["NewTextFeature_3_word2vec(title)"] == list(range(30, 60))
    none = TwoColumns([], HEADERS, False)
    assert none.transform(table) is table and none.column_headers_list == HEADERS
    assert none.column_headers_list is not HEADERS
    dropped = TwoColumns([], HEADERS, True).transform(table)
    assert dropped is not table and dropped.tolist() == table.tolist()


def test_properties():
    t = pf.SmallDataTextTransformer("name")
    assert (t.transformer_name, t.additional_columns, t.first_time, t.columns_added_flag) == ("name", {}, True, False)
    t.text_columns = []
    assert t.columns_added_flag is False
    t.text_columns = [2]
    assert t.columns_added_flag is True and t.text_columns == [2]
    given = []
    t.column_headers_list = given
    assert t.column_headers_list == [] and t.column_headers_list is not given
    t.column_headers_list = None
    assert t.column_headers_list == []
    assert t.fit(None) is t


def test_generate_feature_must_be_implemented(table):
    t = pf.SmallDataTextTransformer("name")
    t.text_columns, t.column_headers_list, t.drop_columns = [1], HEADERS, False
    with pytest.raises(NotImplementedError, match="^Please Implement this method$"):
        t.transform(table)
    assert t.first_time is True
