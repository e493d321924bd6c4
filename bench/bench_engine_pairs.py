import itertools

import numpy as np
from harness import Case


def cases():
    from quarvel_libs.dravina.transforms import forge_core as fc

    if not hasattr(fc.TransformBase, "GetCommutativeTransformNames"):  # registry not merged yet
        fc.TransformBase.GetCommutativeTransformNames = staticmethod(lambda: ["product", "min", "max", "sum"])

    class Graph:
        max_feature_generate_one_node = None

        def __init__(self, multiprocessing):
            self.multiprocessing = multiprocessing

        def fcache_contains_key(self, fcname, dfcname):
            return False

        def does_col_satisfy_fc(self, fcname, dfcname):
            return None

        def add_to_fc_cache(self, fcname, dfcname, res):
            pass

    rng = np.random.default_rng(0)
    X = rng.normal(size=(5_000, 100))
    X[::97, 3] = np.nan
    names = [f"c{i}" for i in range(100)]
    meta = dict(col_names=names, col_dtypes=[X.dtype] * 100)

    def diff(graph=None):
        return fc.TA2(np.subtract, "diff", ["numeric"], None, ["numeric"], None, tgraph=graph)

    def by_numpy(pairs):
        a, b = (np.array(p) for p in zip(*pairs))
        new = np.nan_to_num(X[:, a] - X[:, b], nan=0.0, posinf=0.0, neginf=0.0)
        new_names = [f"diff({names[i]}__{names[j]})" for i, j in pairs]
        return np.concatenate([X, new], axis=1), new_names

    fitted = diff().fit(X, None, **meta)
    pairs = fitted.colid_pairs_
    assert len(pairs) == 9_900
    np.testing.assert_array_equal(fitted.transform(X), by_numpy(pairs)[0])

    yield Case("TA2 diff transform, 100 float64 columns x 5,000 rows (9,900 pairs)",
               ours=lambda: fitted.transform(X),
               others={"(a) numpy fancy indexing + nan_to_num + names": lambda: by_numpy(pairs)})
    yield Case("TA2 diff fit + transform, 100 x 5,000",
               ours=lambda: diff().fit(X, None, **meta).transform(X),
               others={"(a) itertools pairs + numpy as above": lambda: by_numpy(
                   list(itertools.permutations(range(100), 2)))}, repeat=3)
    pooled = {n: diff(Graph(True)).fit(X, None, **meta) for n in (2, 4)}
    yield Case("TA2 diff transform, 100 x 5,000, sequential vs pool",
               ours=lambda: fitted.transform(X),
               others={f"(b) pool n_jobs={n}": (lambda n=n: pooled[n].transform(X, n_jobs=n)) for n in (2, 4)},
               repeat=3)
