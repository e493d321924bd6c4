"""The forms a 2-D table reaches a native path in, for the tests that hold
such a path to the general one: memory orders, a single row, and single cells
of another type. Each entry is a function of the table that returns the
table so laid out."""
import numpy as np


class Text(str):
    """A str subclass: a text, but never an exact one."""


def strided(T):
    """Every other column of a table twice as wide: neither C- nor F-ordered."""
    return np.hstack([T, T])[:, ::2]


def one_row(T):
    return T[:1].copy()


MEMORY_LAYOUTS = {
    "C": lambda T: T,
    "F": np.asfortranarray,
    "strided": strided,
}


def memory_layouts(convert=lambda T: T, prefix=""):
    """MEMORY_LAYOUTS of convert(T), each name after prefix."""
    return {prefix + name: (lambda T, make=make: make(convert(T))) for name, make in MEMORY_LAYOUTS.items()}


def with_cell(value, at=(7, 0)):
    """A copy of the table with the cell `at` set to value."""
    def change(T):
        T = T.copy()
        T[at] = value
        return T
    return change


# Cells of an object table that are not exact texts.
ODD_CELLS = {
    "a None cell": None,
    "an int cell": 3,
    "a str subclass cell": Text("a"),
    "a float cell": 2.5,
}


def odd_cell_layouts(at=(7, 0)):
    return {name: with_cell(value, at) for name, value in ODD_CELLS.items()}
