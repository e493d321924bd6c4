"""A short tour of what quarvel_libs offers so far."""
import numpy as np
import pandas as pd

from quarvel_libs.utils.frame_kit import FrameKit


def main():
    print("numeric dtype names:", FrameKit.NumericDataTypes())
    frame = pd.DataFrame({"price": [1.5, np.nan, np.inf], "count": [1, 2, 3]})
    print("all numeric:", FrameKit.all_feats_numeric(frame))
    print("price cleaned:", FrameKit.replace_nan_and_inf(frame["price"]).tolist())
    print("unique name:", FrameKit.get_unique_column_name("price", list(frame.columns)))


if __name__ == "__main__":
    main()
