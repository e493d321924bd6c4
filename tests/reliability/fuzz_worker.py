"""Fuzzes one extension module in this process; run by test_fuzz.py in a child
process so that a crash names its case.

usage: fuzz_worker.py MODULE PROFILE CASE_LOG RESULT_JSON

Before each call the case is appended to CASE_LOG (unbuffered, so it survives
a crash); at the end RESULT_JSON holds the counts and any call that failed
without crashing (a SystemError, or an exception that is not an Exception).
"""
import faulthandler
import json
import logging
import os
import reprlib
import sys
import warnings
import zlib

from hypothesis import HealthCheck, Phase, given, seed, settings

from hostile import hostile_values
from profiles import PROFILES
import surface
from watchdog import Watchdog

# A call spinning past this much CPU, or waiting past this much wall time, hangs.
PER_CALL_CPU_SECONDS = 60
PER_CALL_WALL_SECONDS = 900


class Formatting(logging.Handler):
    """Formats every record (so a message built from a hostile value is
    built) and keeps none."""

    def emit(self, record):
        self.format(record)


def main(modname, profile_name, case_log, result_json):
    profile = PROFILES[profile_name]
    warnings.simplefilter("ignore")
    pkg_logger = logging.getLogger("quarvel_libs")
    pkg_logger.addHandler(Formatting())
    pkg_logger.propagate = False
    logging.raiseExceptions = False
    log_fd = os.open(case_log, os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_APPEND)
    faulthandler.enable()
    dog = Watchdog(PER_CALL_CPU_SECONDS, PER_CALL_WALL_SECONDS)

    def note(case):
        os.write(log_fd, (case.replace("\n", " ") + "\n").encode("utf-8", "backslashreplace"))

    note(f"import {modname}")
    targets = surface.module_targets(modname)
    stats = {"targets": [t.qualname for t in targets], "probed_ok": [], "calls": 0, "failures": []}

    prepared = set()
    for t in targets:
        if t.owner is not None and id(t.owner) not in prepared:
            prepared.add(id(t.owner))
            note(f"prepare {t.owner.cls.__qualname__}")
            with dog.armed():
                t.owner.prepare()
    for t in targets:
        if not t.callable_now():
            continue
        note(f"probe {t.name}")
        with dog.armed():
            probed = t.probe()
        if probed:
            stats["probed_ok"].append(t.qualname)
        for slot in t.slots():
            fuzz_slot(t, slot.name, profile, note, stats, dog)
    with open(result_json, "w") as f:
        json.dump(stats, f)


def describe(name, value):
    if not name.startswith("drawn"):
        return name
    try:
        return f"{name} {reprlib.repr(value)}"
    except Exception:
        return name


def fuzz_slot(target, slot, profile, note, stats, dog):
    case_seed = zlib.crc32(f"{target.name}:{slot}".encode()) ^ profile.seed

    @seed(case_seed)
    @settings(max_examples=profile.examples_per_slot, database=None, deadline=None, derandomize=False,
              phases=[Phase.generate], suppress_health_check=list(HealthCheck))
    @given(hostile_values())
    def run(named):
        name, value = named
        case = f"{target.name}({slot}={describe(name, value)})"
        note(case)
        stats["calls"] += 1
        try:
            with dog.armed():
                target.call({slot: value})
        except SystemError as e:
            stats["failures"].append(f"{case}: SystemError: {e}")
        except Exception:
            pass
        except BaseException as e:  # noqa: B036 - exactly what must not escape
            stats["failures"].append(f"{case}: {type(e).__name__}: {e}")

    run()


if __name__ == "__main__":
    sys.setrecursionlimit(3000)
    main(*sys.argv[1:5])
