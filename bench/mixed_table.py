"""A mixed table as a preparation pipeline meets it: float columns with gaps,
number texts with the markers "?", "" and "-", categories with "?" and ISO
dates with gaps, as the object array DataFrame.to_numpy(dtype=object) gives
(column-major)."""
import numpy as np
import pandas as pd

MARKERS = ["?", "", "-"]
NUMBERS, NUMBER_TEXTS, CATEGORIES, DATES = 4, 3, 4, 3


def pool(values):
    a = np.empty(len(values), dtype=object)
    a[:] = values
    return a


def mixed_frame(rng, rows):
    data = {}
    for j in range(NUMBERS):
        v = rng.lognormal(3, 1, size=rows)
        v[rng.random(rows) < 0.03] = np.nan
        data["number%d" % j] = v
    for j in range(NUMBER_TEXTS):
        col = pool(["%.2f" % v for v in rng.normal(100, 40, size=5000)])[rng.integers(0, 5000, rows)]
        where = rng.random(rows) < 0.06
        col[where] = pool(MARKERS)[rng.integers(0, 3, int(where.sum()))]
        data["text%d" % j] = col
    for j, size in enumerate([8, 40, 300, 5000][:CATEGORIES]):
        col = pool(["category%d_%d" % (j, k) for k in range(size)])[rng.integers(0, size, rows)]
        col[rng.random(rows) < 0.02] = "?"
        data["category%d" % j] = col
    days = pool([str(d.date()) for d in pd.date_range("2015-01-01", "2022-12-31", freq="D")])
    for j in range(DATES):
        col = days[rng.integers(0, len(days), rows)]
        col[rng.random(rows) < 0.02] = np.nan
        data["date%d" % j] = col
    return pd.DataFrame(data)


def mixed_table(rng, rows):
    return mixed_frame(rng, rows).to_numpy(dtype=object)
