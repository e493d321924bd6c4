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

