import numpy as np
import pandas as pd
from harness import Case

ROWS = 1_000_000


def cases():
    from sklearn.preprocessing import OrdinalEncoder

    from quarvel_libs.dravina.transforms import forge_addons as fa

    rng = np.random.default_rng(0)
    words = np.array([f"level_{i}" for i in range(12)], dtype=object)
    X = np.column_stack([words[rng.integers(0, 12, ROWS)] for _ in range(5)])
    names, dtypes = [f"c{i}" for i in range(5)], ["object"] * 5

    def labeler():
        sl = fa.StringLabeler()
        return sl.fit(X, None, names, dtypes).transform(X)

    def factorize():
        return np.column_stack([pd.factorize(X[:, i])[0] for i in range(5)])

    yield Case("StringLabeler fit+transform, 1,000,000 x 5 object columns", ours=labeler,
               others={"(a) pd.factorize per column": factorize,
                       "(b) OrdinalEncoder fit_transform": lambda: OrdinalEncoder().fit_transform(X)})

    column = X[:, 0]
    label_map = fa.StringLabeler.get_label_map(column)

    def first_codes_loop():
        m, n = {}, 0
        for v in column:
            if v not in m:
                m[v] = n
                n += 1
        return m

    yield Case("StringLabeler.get_label_map, 1,000,000 object rows", ours=lambda: fa.StringLabeler.get_label_map(column),
               others={"(a) pd.factorize": lambda: pd.factorize(column), "(b) Python loop": first_codes_loop})

    def vectorized():
        return np.vectorize(lambda v: label_map[v] if v in label_map else -1)(column)

    yield Case("StringLabeler.get_labels, 1,000,000 object rows", ours=lambda: fa.StringLabeler.get_labels(column,
                                                                                                           label_map),
               others={"(a) np.vectorize of the lookup": vectorized,
                       "(b) pd.Series.map of the dict": lambda: pd.Series(column).map(label_map).to_numpy()})

    keys = rng.integers(0, 1000, ROWS).astype(float)
    values = rng.random(ROWS)
    one, two = keys[:, None], np.column_stack([keys, values])
    ks, vs = pd.Series(keys), pd.Series(values)

    yield Case("Frequency fit+transform, 1,000,000 rows", ours=lambda: fa.Frequency().fit(one).transform(one),
               others={"(a) Series.map(value_counts)": lambda: ks.map(ks.value_counts())})
    yield Case("GroupByMean fit+transform, 1,000,000 rows", ours=lambda: fa.GroupByMean().fit(two).transform(two),
               others={"(a) groupby().transform('mean')": lambda: vs.groupby(ks).transform("mean")}, repeat=15)
