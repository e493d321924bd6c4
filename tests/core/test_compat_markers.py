"""Every compat shim names, in a `drop-when:` marker, the oldest supported
release that makes it dead; this fails as soon as pyproject.toml's minimums
reach one, so dead shims are removed instead of piling up. A shim that a newer
release line made necessary says so in a `needed-from:` marker (and stays,
`drop-when: never`, while the declared range admits that release); it is dead
once the range's upper bound leaves that release out."""
import re
import tomllib
from pathlib import Path

import pytest
from packaging.requirements import Requirement
from packaging.specifiers import SpecifierSet
from packaging.version import Version

ROOT = Path(__file__).resolve().parents[2]
COMPAT_FILES = sorted([*(ROOT / "core/include/qv").glob("compat*.hpp"), *(ROOT / "core/src").glob("compat*.cpp")])
MARKER = re.compile(r"//\s*drop-when:\s*(\S+)\s*$", re.M)
NEEDED = re.compile(r"//\s*needed-from:\s*(\S+)\s*$", re.M)
CONDITION = re.compile(r"([A-Za-z0-9_.-]+)>=([0-9][0-9.]*)$")
# A declaration at namespace scope: a class, or a function (declared or defined inline).
DECLARATION = re.compile(r"^(?:(?:inline|static|constexpr)\s+)*(?:(?:class|struct)\s+(\w+)\b(?!;)|[\w:<>,*&\s]+?[\s*&](\w+)\()")


def dist_name(name):
    return name.lower().replace("_", "-")


def specifiers(pyproject_text):
    """The version range each declared dependency (and python) admits."""
    project = tomllib.loads(pyproject_text)["project"]
    specs = [("python", SpecifierSet(project["requires-python"]))]
    specs += [(r.name, r.specifier) for r in map(Requirement, project["dependencies"])]
    return {dist_name(name): specifier for name, specifier in specs}


def minimums(pyproject_text):
    """The lowest release each declared dependency (and python) admits."""
    found = {}
    for name, specifier in specifiers(pyproject_text).items():
        lows = [Version(s.version) for s in specifier if s.operator == ">="]
        if lows:
            found[name] = max(lows)
    return found


def release_named(condition, kind, known):
    """(dist, version) of a marker's `dist>=version`; a malformed marker, or a
    dist not among the known ones, raises."""
    match = CONDITION.match(condition)
    if not match:
        raise ValueError(f"malformed {kind} marker {condition!r}")
    dist, version = dist_name(match.group(1)), Version(match.group(2))
    if dist not in known:
        raise ValueError(f"{kind} names {dist!r}, which pyproject.toml does not declare with a bound")
    return dist, version


def still_admitted(condition, ranges):
    """Whether the declared range of a `needed-from: dist>=version` marker still
    admits that release (a lower bound above it admits it too: the shim is then
    needed on every supported release)."""
    dist, version = release_named(condition, "needed-from", ranges)
    return all(s.contains(version, prereleases=True) for s in ranges[dist] if s.operator in ("<", "<="))


def condition_met(condition, lows):
    """Whether a marker's `dist>=version` holds for the declared minimums;
    None for `never`."""
    if condition == "never":
        return None
    dist, version = release_named(condition, "drop-when", lows)
    return lows[dist] >= version


def markers(pattern):
    for path in COMPAT_FILES:
        for number, line in enumerate(path.read_text().splitlines(), 1):
            if m := pattern.search(line):
                yield f"{path.relative_to(ROOT)}:{number}", m.group(1)


def declarations(path):
    """(line, name, the comment lines that mark it) for each declaration at
    namespace scope: the comment just above it, and the file's opening comment
    when that carries a marker (the whole file is then one shim)."""
    lines = path.read_text().splitlines()
    opening = []
    for line in lines:
        if not line.startswith("//"):
            break
        opening.append(line)
    file_wide = opening if any(MARKER.search(c) for c in opening) else []
    comment, depth = [], 0
    for number, line in enumerate(lines, 1):
        if line.startswith(("namespace ", "}  // namespace")):
            comment = []
            continue
        if depth == 0:
            if line.startswith("//"):
                comment.append(line)
                continue
            if (found := DECLARATION.match(line)) and not line.startswith(("#", "using ")):
                yield number, found.group(1) or found.group(2), file_wide + comment
            comment = []
        depth += line.count("{") - line.count("}")


DECLARED = minimums((ROOT / "pyproject.toml").read_text())
RANGES = specifiers((ROOT / "pyproject.toml").read_text())
MARKERS = list(markers(MARKER))
NEEDED_MARKERS = list(markers(NEEDED))
DECLARATIONS = [(f"{path.name}:{number}:{name}", comment) for path in COMPAT_FILES if path.suffix == ".hpp"
                for number, name, comment in declarations(path)]


@pytest.mark.parametrize("where, condition", MARKERS, ids=[w for w, _ in MARKERS])
def test_no_shim_outlives_its_condition(where, condition):
    assert not condition_met(condition, DECLARED), f"{where}: dead since the minimums meet {condition}; remove it"


@pytest.mark.parametrize("path", [p for p in COMPAT_FILES if p.suffix == ".hpp"], ids=lambda p: p.name)
def test_every_compat_header_carries_markers(path):
    assert MARKER.search(path.read_text()), f"{path.name} has no drop-when marker"


def test_the_declarations_are_found():
    names = {where.rsplit(":", 1)[1] for where, _ in DECLARATIONS}
    assert {"to_datetime_ns", "unicode_ready", "SklearnTags", "take_columns_as_listed"} <= names
    assert len(DECLARATIONS) >= 30


@pytest.mark.parametrize(
    "where, comment", [pytest.param(w, c, id=w) for w, c in DECLARATIONS])
def test_every_declaration_carries_its_markers(where, comment):
    drop_when = [m.group(1) for c in comment if (m := MARKER.search(c))]
    needed_from = [m.group(1) for c in comment if (m := NEEDED.search(c))]
    assert len(drop_when) == 1, f"{where}: {len(drop_when)} drop-when markers"
    assert len(needed_from) <= 1, f"{where}: {len(needed_from)} needed-from markers"
    # needed by the newer line: it goes only when that line does
    assert not needed_from or drop_when == ["never"], f"{where}: needed-from with drop-when {drop_when[0]}"


@pytest.mark.parametrize("where, condition", NEEDED_MARKERS, ids=[w for w, _ in NEEDED_MARKERS])
def test_no_shim_outlives_the_release_that_needs_it(where, condition):
    assert still_admitted(condition, RANGES), f"{where}: the declared range no longer admits {condition}; remove it"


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


@pytest.mark.parametrize(
    "condition, admitted",
    [("pandas>=2.2", True), ("pandas>=2.9", True), ("pandas>=3.0", False), ("numpy>=2.5", True),
     ("scikit-learn>=1.10", False), ("six>=9.0", True), ("python>=3.14", True)],
)
def test_needed_from_against_the_declared_range(condition, admitted):
    assert still_admitted(condition, specifiers(SAMPLE)) is admitted


@pytest.mark.parametrize("condition", ["pandas 3.0", "pandas<3", "xgboost>=2.0"])
def test_unreadable_or_undeclared_needed_from_is_refused(condition):
    with pytest.raises(ValueError):
        still_admitted(condition, specifiers(SAMPLE))


def test_the_oldest_entry_installs_the_declared_minimums():
    """The shims are judged against pyproject's minimums, which CI's oldest
    entry installs through this constraints file: the two move together."""
    pinned = {}
    for line in (ROOT / "constraints-oldest.txt").read_text().splitlines():
        requirement = line.split("#", 1)[0].strip()
        if requirement:
            name, _, version = requirement.partition("==")
            pinned[dist_name(name)] = Version(version)
    libraries = {name: low for name, low in DECLARED.items() if name != "python"}
    assert {name: pinned.get(name) for name in libraries} == libraries
