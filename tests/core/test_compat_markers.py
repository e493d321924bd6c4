"""Every compat shim names, in a `drop-when:` marker, the oldest supported
release that makes it dead; this fails as soon as pyproject.toml's minimums
reach one, so dead shims are removed instead of piling up."""
import re
import tomllib
from pathlib import Path

import pytest
from packaging.requirements import Requirement
from packaging.version import Version

ROOT = Path(__file__).resolve().parents[2]
COMPAT_FILES = sorted([*(ROOT / "core/include/qv").glob("compat*.hpp"), *(ROOT / "core/src").glob("compat*.cpp")])
MARKER = re.compile(r"//\s*drop-when:\s*(\S+)\s*$", re.M)
CONDITION = re.compile(r"([A-Za-z0-9_.-]+)>=([0-9][0-9.]*)$")


def minimums(pyproject_text):
    """The lowest release each declared dependency (and python) admits."""
    project = tomllib.loads(pyproject_text)["project"]
    found = {}
    specs = [("python", project["requires-python"])]
    specs += [(r.name, str(r.specifier)) for r in map(Requirement, project["dependencies"])]
    for name, specifier in specs:
        lows = [Version(s[2:]) for s in specifier.split(",") if s.strip().startswith(">=")]
        if lows:
            found[name.lower().replace("_", "-")] = max(lows)
    return found


def condition_met(condition, lows):
    """Whether a marker's `dist>=version` holds for the declared minimums;
    None for `never`. An undeclared dist or a malformed marker raises."""
    if condition == "never":
        return None
    match = CONDITION.match(condition)
    if not match:
        raise ValueError(f"malformed drop-when marker {condition!r}")
    dist, version = match.group(1).lower().replace("_", "-"), Version(match.group(2))
    if dist not in lows:
        raise ValueError(f"drop-when names {dist!r}, which pyproject.toml does not declare with a minimum")
    return lows[dist] >= version


def markers():
    for path in COMPAT_FILES:
        for number, line in enumerate(path.read_text().splitlines(), 1):
            if m := MARKER.search(line):
                yield f"{path.relative_to(ROOT)}:{number}", m.group(1)


DECLARED = minimums((ROOT / "pyproject.toml").read_text())
MARKERS = list(markers())


@pytest.mark.parametrize("where, condition", MARKERS, ids=[w for w, _ in MARKERS])
def test_no_shim_outlives_its_condition(where, condition):
    assert not condition_met(condition, DECLARED), f"{where}: dead since the minimums meet {condition}; remove it"


@pytest.mark.parametrize("path", [p for p in COMPAT_FILES if p.suffix == ".hpp"], ids=lambda p: p.name)
def test_every_compat_header_carries_markers(path):
    assert MARKER.search(path.read_text()), f"{path.name} has no drop-when marker"


SAMPLE = """
[project]
requires-python = ">=3.10"
dependencies = ["numpy>=2.0,<3", "pandas>=2.2,<3", "scikit_learn>=1.9,<1.10", "six"]
"""


@pytest.mark.parametrize(
    "condition, met",
    [("never", None), ("numpy>=2.0", True), ("numpy>=2.1", False), ("pandas>=3.0", False),
     ("pandas>=2.2", True), ("python>=3.14", False), ("python>=3.10", True), ("scikit-learn>=1.6", True),
     ("scikit-learn>=1.10", False)],
)
def test_condition_against_minimums(condition, met):
    assert condition_met(condition, minimums(SAMPLE)) is met


@pytest.mark.parametrize("condition", ["numpy 2.0", "numpy>=", "numpy<3", "six>=1.0", "xgboost>=2.0"])
def test_unreadable_or_undeclared_condition_is_refused(condition):
    with pytest.raises(ValueError):
        condition_met(condition, minimums(SAMPLE))
