"""The deadlines of the fuzz run: time spent waiting for a busy machine never
trips them, a spinning or a waiting hang does."""
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).parent

CHILD = """
import time, watchdog
dog = watchdog.Watchdog(cpu_limit={cpu}, wall_limit={wall})
with dog.armed():
    {body}
print("returned")
"""


@pytest.mark.parametrize("body, cpu, wall, survives", [
    # A call that gets no CPU for longer than the CPU bound: what load does.
    ("time.sleep(1.5)", 0.5, 60, True),
    ("end = time.process_time() + 3\n    while time.process_time() < end: pass", 0.5, 60, False),
    ("time.sleep(60)", 60, 1.0, False),
], ids=["starved", "spinning", "waiting"])
def test_watchdog_stops_hangs_only(body, cpu, wall, survives):
    proc = subprocess.run([sys.executable, "-c", CHILD.format(cpu=cpu, wall=wall, body=body)],
                          capture_output=True, text=True, cwd=HERE, timeout=120)
    if survives:
        assert (proc.returncode, proc.stdout.strip()) == (0, "returned"), proc.stderr
    else:
        assert proc.returncode == 1 and "Timeout" in proc.stderr and "returned" not in proc.stdout
