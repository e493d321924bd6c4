"""Categorical hyperparameter descriptions built from many values, against the
plain-Python form a user would write: distinct values, sorted, default last."""
from harness import Case

N_VALUES = 100_000
N_GRID = 16_000


def sorted_with_default_last(values, default):
    distinct = dict.fromkeys(v for v in values if v != "")
    return [v for v in sorted(distinct) if v != default] + [default]


def in_order_of_first_sight(values):
    return list(dict.fromkeys(v for v in values if v != ""))


def cases():
    import numpy as np

    from quarvel_libs.utils.hyper_specs import CategoricalParameter

    texts = ["value_%06d" % ((k * 7919) % N_VALUES) for k in range(N_VALUES)]
    default = texts[17]
    assert CategoricalParameter("p", texts, default).list == sorted_with_default_last(texts, default)
    yield Case("CategoricalParameter, 100,000 texts with a default",
               ours=lambda: CategoricalParameter("p", texts, default),
               others={"(a) dict.fromkeys, sorted, default last": lambda: sorted_with_default_last(texts, default)},
               repeat=5)

    numbers = [k % 50_000 for k in range(N_VALUES)] + [float(k) for k in range(0, N_VALUES, 3)]
    grown = CategoricalParameter("p", numbers[:10], None)
    grown.extend(numbers)
    assert grown.list == in_order_of_first_sight(numbers[:10] + numbers)

    def extend():
        p = CategoricalParameter("p", numbers[:10], None)
        p.extend(numbers)
        return p

    yield Case("CategoricalParameter.extend, 133,334 numbers, no default",
               ours=extend,
               others={"(a) dict.fromkeys in order of first sight": lambda: in_order_of_first_sight(numbers)},
               repeat=5)

    grid = list(np.linspace(0.0, 1.0, N_GRID))  # np.float64 values, as a search grid is often written
    middle = grid[N_GRID // 2]
    as_floats = [float(v) for v in grid]
    assert CategoricalParameter("p", grid, middle).list == sorted_with_default_last(grid, middle)
    yield Case("CategoricalParameter, 16,000 np.float64 values with a default",
               ours=lambda: CategoricalParameter("p", grid, middle),
               others={"(a) dict.fromkeys, sorted, default last": lambda: sorted_with_default_last(grid, middle),
                       "(b) ours on the same values as floats": lambda: CategoricalParameter("p", as_floats,
                                                                                             float(middle))},
               repeat=5)
