import numpy as np
import pandas as pd
from harness import Case


def cases():
    from quarvel_libs.dravina.transforms import forge_funcs as ff
    from quarvel_libs.utils import column_checks as cc

    rng = np.random.default_rng(0)
    xi = rng.integers(0, 10**6, 1_000_000)
    yi = rng.integers(0, 10**6, 1_000_000)
    xs, ys = pd.Series(xi), pd.Series(yi)
    xf = pd.Series(rng.random(1_000_000))

    def ref(x, y):
        return (x.apply(str) + "," + y.apply(str)).apply(hash)

    yield Case("hash_pair int64 arrays, 1,000,000 rows", ours=lambda: ff.hash_pair(xi, yi),
               others={"(a) pandas expression": lambda: ref(pd.Series(xi), pd.Series(yi))})
    yield Case("hash_pair float64/int64 Series, 1,000,000 rows", ours=lambda: ff.hash_pair(xf, ys),
               others={"(a) pandas expression": lambda: ref(xf, ys)})
    lon = pd.Series(rng.uniform(-74, -73, 100_000), name="pickup_longitude")

    def lon_apply():
        s = lon.sample(1000, replace=True)
        return s.apply(lambda x: x <= 180 and x >= -180).all()

    yield Case("is_longitude float64, 100,000 rows", ours=lambda: cc.is_longitude(lon),
               others={"(a) sample + apply": lon_apply}, repeat=50)
