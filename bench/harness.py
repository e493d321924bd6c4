"""Side-by-side timing: our call against what a user would otherwise write."""
import statistics
import time
from dataclasses import dataclass, field
from typing import Callable, Dict


@dataclass
class Case:
    name: str
    ours: Callable[[], object]
    others: Dict[str, Callable[[], object]] = field(default_factory=dict)
    repeat: int = 5


def median_seconds(fn, repeat):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times)


def run_case(case, out=print):
    ours = median_seconds(case.ours, case.repeat)
    out(f"{case.name}")
    out(f"    ours {ours * 1e3:10.2f} ms")
    for label, fn in case.others.items():
        other = median_seconds(fn, case.repeat)
        out(f"    {label:<40} {other * 1e3:10.2f} ms   ratio {other / ours:7.2f}x")
