"""Every public function and method of every extension module, called with
hostile values one argument at a time: each call returns or raises a Python
exception. One child process per module, so a crash names its case."""
import json
import os
import resource
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import pytest

import profiles
import surface

HERE = Path(__file__).parent
MODULES = surface.extension_modules()
PROFILE = profiles.selected()


def child_env():
    env = dict(os.environ)
    # One thread per child: the children already run side by side.
    env.update(OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1", MKL_NUM_THREADS="1", PYTHONFAULTHANDLER="1")
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    return env


def run_module(modname, workdir):
    case_log, result = workdir / f"{modname}.cases", workdir / f"{modname}.json"
    profile = profiles.PROFILES[PROFILE]

    def limit_cpu():
        # Past the soft limit the kernel sends SIGXCPU: the child dies and names its case.
        resource.setrlimit(resource.RLIMIT_CPU, (profile.module_cpu_seconds, profile.module_cpu_seconds + 30))

    started = time.monotonic()
    try:
        proc = subprocess.run(
            [sys.executable, str(HERE / "fuzz_worker.py"), modname, PROFILE, str(case_log), str(result)],
            capture_output=True, text=True, errors="replace", env=child_env(), cwd=HERE,
            preexec_fn=limit_cpu, timeout=profile.module_wall_seconds)
        rc, stderr = proc.returncode, proc.stderr
    except subprocess.TimeoutExpired as e:
        rc, stderr = "timeout", (e.stderr or b"").decode(errors="replace") if isinstance(e.stderr, bytes) else e.stderr
    cases = case_log.read_text(errors="replace").splitlines() if case_log.exists() else []
    stats = json.loads(result.read_text()) if result.exists() else None
    return {"rc": rc, "stderr": stderr or "", "last_case": cases[-1] if cases else "(none)",
            "stats": stats, "seconds": time.monotonic() - started}


def report_excerpt(stderr):
    """The sanitizer's or faulthandler's report if there is one, else the tail."""
    for marker in ("runtime error", "ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "Fatal Python error",
                   "Traceback"):
        at = stderr.find(marker)
        if at >= 0:
            return stderr[max(0, at - 200): at + 4000]
    return stderr[-4000:]


class Report:
    """Per module, slowest first, at the end of the run's output: seconds,
    calls made, and for how many of its targets a call with benign values
    succeeded."""

    def __init__(self, runs):
        self.runs = runs

    def pytest_terminal_summary(self, terminalreporter):
        terminalreporter.section(f"fuzz ({PROFILE} profile)")
        for m, r in sorted(self.runs.items(), key=lambda kv: -kv[1]["seconds"]):
            s = r["stats"] or {}
            terminalreporter.write_line(f"{r['seconds']:6.1f}s {s.get('calls')} calls "
                                        f"{len(s.get('probed_ok', []))}/{len(s.get('targets', []))} {m}")


@pytest.fixture(scope="module")
def runs(tmp_path_factory, pytestconfig):
    workdir = tmp_path_factory.mktemp("fuzz")
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = {m: pool.submit(run_module, m, workdir) for m in MODULES}
        results = {m: f.result() for m, f in futures.items()}
    pytestconfig.pluginmanager.register(Report(results), "fuzz-report")
    return results


def test_every_extension_module_is_found():
    # A broken discovery would make the fuzz pass vacuously.
    assert len(MODULES) >= 20
    assert "quarvel_libs.utils.array_kit" in MODULES


@pytest.mark.parametrize("modname", MODULES)
def test_hostile_calls_return_or_raise(runs, modname):
    run = runs[modname]
    assert run["rc"] == 0, (f"child died ({run['rc']}) in case: {run['last_case']}\n"
                            f"{report_excerpt(run['stderr'])}")
    stats = run["stats"]
    assert stats["targets"], f"{modname} defines no public function or class"
    assert not stats["failures"], "\n".join(stats["failures"][:20])

