"""DateTransformer on ISO texts with UTC offsets: commit timestamps of several
offsets, rows of two alternating offsets and rows of one offset, against what a user would write
instead (pandas reads them as UTC instants, then the fields)."""
import numpy as np
import pandas as pd

from harness import Case

SEED = 32
OFFSETS = ["+02:00", "+01:00", "-07:00", "-04:00", "+05:30", "+00:00", "-05:00"]


def stamped(rng, n, offsets):
    """ISO texts to the second, over about nine years, each with one of the offsets."""
    seconds = np.sort(rng.integers(1_400_000_000, 1_700_000_000, n))
    wall = seconds.astype("datetime64[s]").astype(str)
    return np.array([f"{t}{o}" for t, o in zip(wall, offsets)], dtype=object).reshape(-1, 1)


def commit_timestamps(rng, n):
    return stamped(rng, n, rng.choice(OFFSETS, n))


def alternating_offsets(rng, n):
    return stamped(rng, n, ["+02:00", "-04:00"] * (n // 2))


def one_offset(rng, n):
    return stamped(rng, n, ["+02:00"] * n)


def idiom(X):
    t = pd.to_datetime(X[:, 0], utc=True).tz_localize(None)
    return np.column_stack([(t - pd.Timestamp(0)).total_seconds().astype(np.float32), t.year, t.month,
                            t.isocalendar().week.to_numpy(dtype=np.float64), t.dayofyear, t.day, t.dayofweek,
                            t.hour, t.minute, t.second])


def cases():
    from quarvel_libs.transformers.date_time.calendar_features import DateTransformer

    rng = np.random.default_rng(SEED)
    for name, X in [("6,488 commit timestamps of 7 offsets", commit_timestamps(rng, 6488)),
                    ("6,000 rows of two alternating offsets", alternating_offsets(rng, 6000)),
                    ("6,000 rows of one offset", one_offset(rng, 6000))]:
        yield Case(f"DateTransformer().fit_transform, {name} (pandas {pd.__version__})",
                   ours=lambda X=X: DateTransformer().fit_transform(X),
                   others={"(a) to_datetime(utc=True) + fields + column_stack": lambda X=X: idiom(X)}, repeat=7)
