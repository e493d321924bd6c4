import numpy as np
import pandas as pd
from harness import Case


class Graph:
    """A transformation graph: a dict as the constraint cache."""

    def __init__(self, multiprocessing=False, cap=None):
        self.multiprocessing = multiprocessing
        self.max_feature_generate_one_node = cap
        self.cache = {}

    def fcache_contains_key(self, fcname, dfcname):
        return (fcname, dfcname) in self.cache

    def does_col_satisfy_fc(self, fcname, dfcname):
        return self.cache[(fcname, dfcname)]

    def add_to_fc_cache(self, fcname, dfcname, res):
        self.cache[(fcname, dfcname)] = res


class PairDiff:
    def fit(self, X):
        return self

    def transform(self, a, b):
        return a.to_numpy()[:, 0] - b.to_numpy()[:, 0]


def group_by_table(rng, rows=200_000, keys=2, continuous=18, coded=180):
    # Key columns, continuous value columns, and coded columns that the
    # value argument's constraint rejects (few distinct values).
    cols = [rng.integers(0, 16, rows).astype(float) for _ in range(keys)]
    cols += [rng.normal(size=rows) for _ in range(continuous)]
    cols += [rng.integers(0, 5, rows).astype(float) for _ in range(coded)]
    X = np.column_stack(cols)
    names = [f"c{j}" for j in range(X.shape[1])]
    dtypes = ["int64"] * keys + ["float64"] * (continuous + coded)
    return X, names, dtypes


def cases():
    from quarvel_libs.dravina.transforms import forge_core as fc

    rng = np.random.default_rng(0)
    X, names, dtypes = group_by_table(rng)

    def registry_groupbymean(graph):
        t = fc.TransformBase.GetTransformObj("groupbymean", tgraph=graph)
        t.fit(X, None, col_names=names, col_dtypes=dtypes)
        return t.transform(X, return_new_cols_only=True)

    pairs = [(k, v) for k in range(2) for v in range(2, 20)]

    def pandas_groupby():
        df = pd.DataFrame(X)
        return np.column_stack([df.groupby(k)[v].transform("mean").to_numpy() for k, v in pairs])

    yield Case("registry groupbymean fit+transform, 200,000 x 200 (36 pairs), graph cache",
               ours=lambda: registry_groupbymean(Graph()),
               others={"(a) the same without a graph": lambda: registry_groupbymean(None),
                       "(b) pandas groupby.transform per pair": pandas_groupby}, repeat=3)

    S = rng.normal(size=(500_000, 40))
    smeta = dict(col_names=[f"s{j}" for j in range(40)], col_dtypes=["float64"] * 40)
    scalers = {flag: fc.TransformBase.GetTransformObj("stdscaler", tgraph=Graph(multiprocessing=flag)).fit(
        S, None, **smeta) for flag in (False, True)}
    from sklearn.preprocessing import StandardScaler

    yield Case("TB1 stdscaler transform, 500,000 x 40, sequential",
               ours=lambda: scalers[False].transform(S, return_new_cols_only=True),
               others={"(a) process pool, n_jobs=2": lambda: scalers[True].transform(S, 2, True),
                       "(b) process pool, n_jobs=4": lambda: scalers[True].transform(S, 4, True),
                       "(c) one StandardScaler on the matrix": lambda: StandardScaler().fit(S).transform(S)},
               repeat=3)

    F = rng.normal(size=(100_000, 50)).astype(np.float32)
    tb2 = fc.TB2(PairDiff, "diff", ["numeric"], None, ["numeric"], None).fit(F, None)

    def concat_once():
        df = pd.DataFrame(F)
        new = {f"diff({a}__{b})": F[:, a] - F[:, b] for a, b in tb2.col_id_pairs_}
        return pd.concat([df, pd.DataFrame(new)], axis=1)

    yield Case("TB2 transform, 50 columns (2,450 pairs) x 100,000 rows",
               ours=lambda: tb2.transform(F),
               others={"(a) numpy per pair + one pd.concat": concat_once}, repeat=3)
