import os
import sys

try:
    import qv_bases_probe  # noqa: F401
except ImportError:  # in-place developer build, next to the transformer tests
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(__file__)), "transformers"))
