"""A short tour of what quarvel_libs offers so far."""
import numpy as np
import pandas as pd
from sklearn.pipeline import Pipeline

from quarvel_libs.transformers.exportable import CatEncoder, CatImputer, NumpyReplaceMissingValues
from quarvel_libs.utils.array_kit import FCplus, numpy_whatis
from quarvel_libs.utils.column_checks import is_categorical, is_string_in_datetime_format
from quarvel_libs.utils.frame_kit import FrameKit


def main():
    frame = pd.DataFrame({"price": [1.5, np.nan, np.inf], "count": [1, 2, 3]})
    print("all numeric:", FrameKit.all_feats_numeric(frame))
    print("price cleaned:", FrameKit.replace_nan_and_inf(frame["price"]).tolist())

    dates = pd.Series(["2021-03-04", "2021-03-05", "2021-03-06"], dtype=object)
    print("dates parse:", is_string_in_datetime_format(dates))
    print("two values are categorical:", is_categorical(np.array([0, 1, 0, 1, 1])))

    X = np.array([["red", "1.5", "?"], ["blue", "2", "x"], ["?", "3.25", "y"], ["red", "", "x"]], dtype=object)
    for j in range(X.shape[1]):
        markers, kind = numpy_whatis(X[:, j], missing_values_reference_list=["?", ""])
        print(f"column {j}: {kind}, markers found {markers}")
    print("classes of column 0:", FCplus.getClasses(X[:, 0]))

    pipe = Pipeline([
        ("missing", NumpyReplaceMissingValues(missing_values=["?", ""], filling_values=np.nan)),
        ("impute", CatImputer(strategy="most_frequent", missing_values=np.nan)),
        ("encode", CatEncoder(encoding="ordinal", categories="auto", dtype=np.float64, handle_unknown="error")),
    ])
    print("encoded:\n", pipe.fit_transform(X))


if __name__ == "__main__":
    main()
