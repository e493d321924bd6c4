import itertools
import random

import numpy as np
import pytest

from quarvel_libs.dravina.transforms.forge_core import CandidatesSpaceDescriptor, SingletonCandidateSpaceDescriptor


class Stepwise(CandidatesSpaceDescriptor):
    """A subclass: every count and decode goes through the general steps."""


def space(*args, cls=CandidatesSpaceDescriptor):
    d = cls()
    for ids in args:
        d.add_dimension_spec(ids)
    return d


both = pytest.mark.parametrize("cls", [CandidatesSpaceDescriptor, Stepwise], ids=["native", "stepwise"])

DECODED = [
    (({0, 1, 2}, {0, 1, 2}), [(1, 0), (0, 1), (0, 2), (2, 0), (2, 1), (1, 2)]),
    (({0, 1, 2}, {1, 2, 3}), [(0, 3), (1, 3), (2, 3), (0, 1), (0, 2), (2, 1), (1, 2)]),
    (({0, 1, 2},) * 3, [(2, 1, 0), (2, 0, 1), (1, 0, 2), (1, 2, 0), (0, 2, 1), (0, 1, 2)]),
    (({0, 1}, {1, 2}, {0, 2}), [(1, 2, 0), (0, 1, 2)]),
    (([3, 1, 2],), [1, 2, 3]),
    (({5}, {5}), []),
    ((frozenset({0, 1}), {1, 2}), [(0, 2), (1, 2), (0, 1)]),
    (([1, 2], []), []),
    (([], [1]), []),
    ((), []),
]


@both
@pytest.mark.parametrize("args, expected", DECODED)
def test_size_and_order_of_candidates(cls, args, expected):
    d = space(*args, cls=cls)
    size = d.get_size()
    assert size == len(expected)
    # A count made with the pattern array is a numpy integer; a bare count is an int.
    assert type(size) is (np.int_ if len(args) >= 2 and expected else int)
    assert [d.get_candidate(i) for i in range(size)] == expected


@both
@pytest.mark.parametrize("args, index, key", [
    (({5}, {5}), 0, None),
    (({0, 1, 2}, {0, 1, 2}), -1, None),
    (({0, 1, 2}, {0, 1, 2}), 6, None),
    (({0, 1, 2}, {0, 1, 2}), np.int64(6), None),
    ((), 0, ()),
])
def test_positions_outside_the_space_raise_key_error(cls, args, index, key):
    with pytest.raises(KeyError) as info:
        space(*args, cls=cls).get_candidate(index)
    assert info.value.args == (key,)


def test_tree_description_and_cumulative_tree():
    d = space({0, 1, 2}, {1, 2, 3})
    tree = d.get_tree_desc()
    assert list(tree.items()) == [
        ((0,), (3, 3, [[0, 1, 2]], (3,))),
        ((0, 0), (1, 3, [[0, 1, 2], [3]], (3, 1))),
        ((0, 1), (2, 4, [[0, 1, 2], [1, 2]], (2, 2))),
    ]
    assert type(tree[(0,)][1]) is int and type(tree[(0, 1)][1]) is np.int_ and type(tree[(0, 1)][3][1]) is int
    assert list(d.compute_cumul_left_tree_size(tree).items()) == [
        ((0, 0), (0, 3)), ((0, 1), (3, 4)), ((0,), (0, 7)), ((), (0, 7))]
    three = space({0, 1, 2}, {0, 1, 2}, {0, 1, 2}).get_tree_desc()
    assert list(three) == [(0,), (0, 1), (0, 1, 3)] and three[(0, 1, 3)][3] == (1, 2, 3)
    with pytest.raises(KeyError) as info:
        CandidatesSpaceDescriptor()._get_size()
    assert info.value.args == ((),)


@both
def test_collections_are_read_at_each_call(cls):
    first = [0, 1]
    d = space(first, [0, 1, 2], cls=cls)
    assert d.get_size() == 4
    first.append(2)
    assert d.get_size() == 6 and d.get_candidate(5) == (1, 2)


def test_native_path_matches_the_stepwise_one():
    rng = random.Random(7)
    for _ in range(300):
        args = [rng.sample(range(9), rng.randint(0, 7)) for _ in range(rng.randint(1, 4))]
        fast, slow = space(*args), space(*args, cls=Stepwise)
        size = fast.get_size()
        assert size == slow.get_size() and type(size) is type(slow.get_size())
        got = [fast.get_candidate(i) for i in range(size)]
        assert got == [slow.get_candidate(i) for i in range(size)]
        # Every tuple of distinct ids appears exactly once.
        wanted = {p for p in itertools.product(*args) if len(set(p)) == len(p)}
        assert sorted(g if len(args) > 1 else (g,) for g in got) == sorted(wanted)


@pytest.mark.parametrize("args", [([np.int64(0), np.int64(1)], [1, 2]), ([True, 2], [0, 1]), ([0.0, 1.0], (1, 2)),
                                  ({2**64, 1}, [0, 1]), ({-(2**63) - 1, 0}, frozenset({0, 1}))])
def test_ids_outside_the_native_path_decode_alike(args):
    fast, slow = space(*args), space(*args, cls=Stepwise)
    got = [fast.get_candidate(i) for i in range(fast.get_size())]
    assert got == [slow.get_candidate(i) for i in range(slow.get_size())]
    assert [type(x) for c in got for x in c] == [type(x) for c in
                                                 [slow.get_candidate(i) for i in range(slow.get_size())] for x in c]


def test_singleton_space():
    candidate = (0, 1, 2)
    d = SingletonCandidateSpaceDescriptor(candidate)
    assert d.get_size() == 1
    assert d.get_candidate(0) is candidate and d.get_candidate(np.float64(0.0)) is candidate
    with pytest.raises(IndexError) as info:
        d.get_candidate(1)
    assert info.value.args == ()
