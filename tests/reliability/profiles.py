"""Fuzz profiles: "short" runs in every test run, "long" by hand
(QV_FUZZ_PROFILE=long, or `make fuzz`). QV_FUZZ_SEED changes the long
profile's seed; the short one is always the same."""
import os
from dataclasses import dataclass


@dataclass(frozen=True)
class Profile:
    examples_per_slot: int
    seed: int
    # One module's child process: CPU seconds it may spend, and a wall bound,
    # far larger, for a child that waits forever (see watchdog.py).
    module_cpu_seconds: int
    module_wall_seconds: float
    # Drawn cases per fast path of the differential tests (test_differential_*.py).
    differential_examples: int


PROFILES = {
    "short": Profile(examples_per_slot=6, seed=0, module_cpu_seconds=300, module_wall_seconds=3600,
                     differential_examples=25),
    "long": Profile(examples_per_slot=400, seed=int(os.environ.get("QV_FUZZ_SEED", "1")), module_cpu_seconds=4 * 3600,
                    module_wall_seconds=12 * 3600, differential_examples=600),
}


def selected():
    return os.environ.get("QV_FUZZ_PROFILE", "short")
