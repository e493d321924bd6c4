"""Fuzz profiles: "short" runs in every test run, "long" by hand
(QV_FUZZ_PROFILE=long, or `make fuzz`). QV_FUZZ_SEED changes the long
profile's seed; the short one is always the same."""
import os
from dataclasses import dataclass


@dataclass(frozen=True)
class Profile:
    examples_per_slot: int
    seed: int
    module_timeout: float  # seconds for one module's child process


PROFILES = {
    "short": Profile(examples_per_slot=6, seed=0, module_timeout=300),
    "long": Profile(examples_per_slot=400, seed=int(os.environ.get("QV_FUZZ_SEED", "1")), module_timeout=4 * 3600),
}


def selected():
    return os.environ.get("QV_FUZZ_PROFILE", "short")
