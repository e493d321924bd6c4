import os
import sys

try:
    import qv_bases_probe  # noqa: F401
except ImportError:  # in-place developer build
    sys.path.insert(0, os.path.dirname(__file__))
