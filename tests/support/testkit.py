"""Helpers shared by test modules (tests/support is put on sys.path by the
root conftest)."""
import importlib
import importlib.machinery
import sys
from pathlib import Path

TESTS = Path(__file__).resolve().parents[1]


def native_test_module(name):
    """The test-only extension module `name`: the installed one, else the one
    an in-place developer build left beside its tests; None when neither."""
    try:
        return importlib.import_module(name)
    except ImportError:
        pass
    for suffix in importlib.machinery.EXTENSION_SUFFIXES:
        for built in TESTS.rglob(name + suffix):
            sys.path.insert(0, str(built.parent))
            return importlib.import_module(name)
    return None


class FakeGraph:
    """A transformation graph as the transforms see it: the five members, a
    dict as the constraint cache, and a log of the calls made on it."""

    def __init__(self, multiprocessing=False, cap=None, cache=None):
        self.multiprocessing = multiprocessing
        self.max_feature_generate_one_node = cap
        self.cache = {} if cache is None else dict(cache)
        self.calls = []

    def fcache_contains_key(self, fcname, dfcname):
        self.calls.append(("contains", fcname, dfcname))
        return (fcname, dfcname) in self.cache

    def does_col_satisfy_fc(self, fcname, dfcname):
        self.calls.append(("get", fcname, dfcname))
        return self.cache[(fcname, dfcname)]

    def add_to_fc_cache(self, fcname, dfcname, res):
        self.calls.append(("add", fcname, dfcname))
        self.cache[(fcname, dfcname)] = res


def load_demo():
    """examples/demo.py as a module, for tests that run its pipelines."""
    import importlib.util

    spec = importlib.util.spec_from_file_location("quarvel_demo", TESTS.parent / "examples" / "demo.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
