"""What the supported releases of the dependencies offer differently, for
tests that build such objects at import."""
import numpy as np
import pandas as pd
import pytest


def nan_string_dtype(storage=None):
    """pandas' string dtype with NaN as its missing value (what pandas 3
    infers for texts); None on pandas 2.2, which has no such dtype."""
    try:
        return pd.StringDtype(storage, na_value=np.nan)
    except TypeError:
        return None


needs_nan_string_dtype = pytest.mark.skipif(
    nan_string_dtype() is None, reason="this pandas has no string dtype with NaN as its missing value (from 2.3)")
