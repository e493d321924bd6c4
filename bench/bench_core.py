"""The shared layer's object-array kernel against the same loop in Python."""
import numpy as np

from harness import Case


def cases():
    try:
        import qv_core_selftest as selftest
    except ImportError:
        # A test-only module: present after `make install`, not in an in-place build.
        print("bench_core: qv_core_selftest not built, skipped")
        return

    X = np.array(["label%d" % (i % 1000) for i in range(1_000_000)], dtype=object).reshape(-1, 4)

    def python_loop():
        total = 0
        for row in X:
            for v in row:
                total += len(v)
        return total

    yield Case("object-array len() sum, 1,000,000 labels",
               ours=lambda: selftest.object_sum_lengths(X),
               others={"(a) same loop in Python": python_loop})
