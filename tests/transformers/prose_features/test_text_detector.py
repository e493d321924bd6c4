import copy
import statistics

import numpy as np
import pandas as pd
import pytest

import quarvel_libs.transformers.prose_features as pf


def words(texts):
    return np.array(texts, dtype=object)


def distinct_phrases(count, rows, size=3):
    return words([" ".join(["w%d" % (i % count)] * size) for i in range(rows)])


@pytest.mark.parametrize("column, expected", [
    (np.arange(50.0), (False, 0)),
    (words(["1", "2.5", "nan", "-3e4", "inf"] * 10), (False, 0)),
    # a missing value passes the float test; mostly distinct one-word values then fail
    (words([str(i) for i in range(49)] + [None]), (False, 1)),
    (distinct_phrases(19, 100), (False, 3)),
    (distinct_phrases(20, 100), (True, 3)),
    (words(["w%d" % (i % 40) for i in range(100)]), (True, 1)),
    (words(["w%d" % (i % 60) for i in range(100)]), (False, 1)),
])
def test_is_text(column, expected):
    assert pf.SmallDataTextDetector()._is_text(column, True) == expected
    assert pf.SmallDataTextDetector()._is_text(column) is expected[0]


@pytest.mark.parametrize("sizes, min_words, expected", [
    ((2, 3), 3, False),  # a mean of 2.5 rounds to 2
    ((3, 4), 3, True),   # 3.5 rounds to 4
    ((3, 4), 5, False),
])
def test_is_sentence_rounds_half_to_even(sizes, min_words, expected):
    column = words([" ".join(["w%d" % i] * sizes[i % 2]) for i in range(40)])
    assert pf.SmallDataTextDetector()._is_sentence(column, min_words) is expected


@pytest.mark.parametrize("text, count", [
    ("two  spaces", 3), ("  padded  ", 1), ("", 1), ("tab\tand\nline", 1), ("\x1c side \u3000", 1),
    ("a b c", 3), ("\u00e9t\u00e9 \u00e0 la plage", 4),
])
def test_word_count_of_one_value(text, count):
    assert pf.SmallDataTextDetector().compute_num_words(words([text])) == count


class Padded(str):
    def strip(self, *chars):
        return "not stripped at all"


class Spelled:
    """str() of it is a str subclass with its own strip."""

    def __str__(self):
        return Padded("x")


@pytest.mark.parametrize("column", [
    words(["a b", "c  d e", None, "x", np.nan, 7, 2.5, " f g "] * 5),
    words([Spelled(), "a b", Padded("p q r"), np.str_(" s t "), b"u v", "x\ud800 y"] * 3),
    np.array(["a b", "c d e f"] * 30),
    words(["one two"] * 4 + ["three"] * 3),
])
def test_mean_word_count_equals_the_statistics_mean(column):
    detector = pf.SmallDataTextDetector()
    twin = copy.deepcopy(detector)
    n = min(len(column), 10000)
    sample = column[twin.rng.choice(len(column), n, replace=False)]
    sample = sample[~pd.isna(sample)]
    expected = statistics.mean(len(str(v).strip().split(" ")) for v in sample)
    got = detector.compute_num_words(column)
    assert got == expected and type(got) is type(expected)


def test_mean_word_count_of_nothing_is_the_statistics_error():
    with pytest.raises(statistics.StatisticsError):
        pf.SmallDataTextDetector().compute_num_words(words([None, np.nan]))


def test_samples_are_bounded_and_drawn_from_the_seeded_generator():
    detector = pf.SmallDataTextDetector()
    column = words(["a b c"] * 25000)
    seen = []
    detector.compute_num_words = lambda col, max_sentences=10000: seen.append(len(col)) or 3
    detector._is_text(column)
    assert seen == [10000]
    # two detectors made alike answer alike; the generator moves on with each call
    a, b = pf.SmallDataTextDetector(), pf.SmallDataTextDetector()
    assert a.rng.random() == b.rng.random()


def test_custom_unique_sorts_its_argument():
    aux = words(["b", "a", "b"])
    assert pf.custom_unique(aux).tolist() == [1, 2] and aux.tolist() == ["a", "b", "b"]
    assert pf.custom_unique(words([])).tolist() == []
    assert pf.custom_unique(np.array([np.nan, 1.0, np.nan])).tolist() == [1, 1, 1]


@pytest.fixture
def mixed_table():
    rng = np.random.default_rng(5)
    n = 60
    stamps = pd.date_range("2020-01-01", periods=n, freq="7h").strftime("%Y-%m-%d %H:%M:%S").to_numpy(dtype=object)
    phrases = words([" ".join(rng.choice(["red", "fox", "jumps", "over", "dog", "lazy"], 4)) for _ in range(n)])
    return np.column_stack([np.arange(n), phrases, stamps, words(["x%d" % (i % 3) for i in range(n)])])


def test_detection(mixed_table):
    detector = pf.SmallDataTextDetector()
    assert detector.fit(mixed_table) is detector
    assert detector.text_columns.tolist() == [1, 2]  # the two-word time stamps count as text here
    sentences = pf.SmallDataTextDetector().detect_sentence_type(mixed_table, 2)
    assert sentences.dtype == np.arange(1).dtype and sentences.tolist() == [1]
    assert pf.SmallDataTextDetector().detect_sentence_type(np.empty((3, 0), dtype=object), 3).tolist() == []


def test_date_columns_are_never_sentences(monkeypatch, mixed_table):
    class EveryColumnIsADate:
        def __init__(self, X):
            self.date_columns_indices = list(range(X.shape[1]))

        def detect(self):
            return True

    monkeypatch.setattr(pf, "DateDatasetDetector", EveryColumnIsADate)
    assert pf.SmallDataTextDetector().detect_sentence_type(mixed_table, 1).tolist() == []
