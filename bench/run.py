"""Runs every bench/bench_*.py module's cases: `python bench/run.py [substring]`.

Each module defines cases() yielding harness.Case objects. Benchmarks are run
by hand, never by the tests."""
import importlib.util
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

from harness import run_case  # noqa: E402


def main(argv):
    wanted = argv[1] if len(argv) > 1 else ""
    for path in sorted(HERE.glob("bench_*.py")):
        spec = importlib.util.spec_from_file_location(path.stem, path)
        module = importlib.util.module_from_spec(spec)
        spec.loader.exec_module(module)
        for case in module.cases():
            if wanted in case.name:
                run_case(case)


if __name__ == "__main__":
    main(sys.argv)
