"""The group-by encoders against pandas itself, bit for bit: the table fit
learns (native for float64 means) and the lookup transform makes (native for
float64 and int64 keys), warnings and errors included. A pandas or numpy
release that sums or looks up otherwise fails here. The tables are drawn with
a fixed seed and the short fuzz profile; QV_FUZZ_PROFILE=long draws many more."""
import sys
import warnings
from pathlib import Path

import numpy as np
import pandas as pd
from hypothesis import HealthCheck, given, seed, settings
from hypothesis import strategies as st

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "reliability"))
from profiles import PROFILES, selected  # noqa: E402

from quarvel_libs.dravina.transforms import forge_addons as fa  # noqa: E402

STATISTICS = {"GroupByMean": "mean", "GroupByStd": "std", "GroupByMedian": "median", "GroupByMin": "min",
              "GroupByMax": "max"}

# Keys meet as equal numbers (-0.0 with 0.0); values reach every branch of
# the sums: cancelling huge magnitudes, infinities of both signs, signed zeros.
SPECIAL_FLOATS = [0.0, -0.0, np.inf, -np.inf, 1e308, -1e308, 8.9e307, 5e-324, 0.1, 1.0, -1.0, 2.0**53, 2.0**20]
SPECIAL_INTS = [0, 1, -1, 2**20, 2**53 + 1, 2**62, -(2**63)]


def _profiled(test):
    profile = PROFILES[selected()]
    common = dict(max_examples=10 * profile.examples_per_slot, database=None, deadline=None,
                  suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
    if selected() == "short":
        return settings(derandomize=True, **common)(test)
    return seed(profile.seed)(settings(derandomize=False, **common)(test))


@st.composite
def tables(draw):
    """(X, Xt): a two-column fit table and a one-column transform table."""
    ints = draw(st.integers(0, 4)) == 0
    rng = np.random.default_rng(draw(st.integers(0, 2**32 - 1)))
    n = draw(st.sampled_from([1, 2, 7, 9, 40, 130, 300]))
    if ints:
        pool = draw(st.lists(st.sampled_from(SPECIAL_INTS) | st.integers(-50, 50), min_size=1, max_size=6))
        keys = np.array(pool, dtype=np.int64)[rng.integers(0, len(pool), n)]
        values = rng.integers(-(10**6), 10**6, n)
        unseen = st.integers(-(2**63), 2**63 - 1)
        picks = st.sampled_from(SPECIAL_INTS) | unseen
    else:
        pool = draw(st.lists(st.sampled_from(SPECIAL_FLOATS + [np.nan]) | st.floats(-100, 100) | st.integers(-9, 9)
                             .map(float), min_size=1, max_size=6))
        keys = np.array(pool, dtype=float)[rng.integers(0, len(pool), n)]
        # magnitudes far apart, so that each way of summing rounds its own way
        values = rng.standard_normal(n) * 10.0 ** rng.integers(-8, 9, n)
        picks = st.sampled_from(SPECIAL_FLOATS + [np.nan]) | st.floats()
        unseen = st.floats()
    layout = draw(st.sampled_from(["as drawn", "ascending", "ascending, missing keys last"]))
    if layout != "as drawn":
        missing = pd.isna(keys)
        ordered = np.sort(keys[~missing], kind="stable")
        parts = [keys[missing], ordered] if layout == "ascending" else [ordered, keys[missing]]
        keys = np.concatenate(parts).astype(keys.dtype)
    # special values at drawn rows (NaN among them sends pandas 3.1 off numpy's sum)
    for row, value in draw(st.lists(st.tuples(st.integers(0, n - 1), picks), max_size=6)):
        values[row] = value
    X = np.column_stack([keys, values])
    wanted = draw(st.lists(st.sampled_from(pool) | unseen, min_size=1, max_size=12))
    Xt = np.array(wanted, dtype=X.dtype)[:, None]
    return X, Xt


def _bits(series):
    return (type(series), series.name, series.index.name, str(series.dtype), str(series.index.dtype),
            series.index.to_numpy().tobytes(), series.to_numpy().tobytes())


def _outcome(call):
    """(result, error, warnings) of call(), the result as its bits."""
    with warnings.catch_warnings(record=True) as seen:
        warnings.simplefilter("always")
        try:
            result, error = call(), None
        except Exception as e:  # noqa: BLE001 - the error is what is compared
            result, error = None, (type(e), str(e))
        said = [(w.category, str(w.message)) for w in seen]
    return (None if result is None else _bits(result)), error, said, result


@_profiled
@given(tables())
def test_group_by_tables_and_lookups_are_pandas_own(table):
    X, Xt = table
    for name, statistic in STATISTICS.items():
        encoder = getattr(fa, name)()
        *got, _ = _outcome(lambda: encoder.fit(X).aggs)
        *expected, aggs = _outcome(lambda: getattr(pd.DataFrame(X).groupby(0), statistic)()[1])
        assert got == expected, name
        if aggs is None:
            continue
        *got, _ = _outcome(lambda: encoder.transform(Xt))
        *expected, _ = _outcome(lambda: aggs.reindex(pd.DataFrame(Xt).iloc[:, 0]))
        assert got == expected, name
