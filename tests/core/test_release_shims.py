"""The native sources build on public CPython API; release shims say when they go."""
import re
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
SHIM_HEADER = Path("core/include/qv/compat_cpython.hpp")
MARKER = re.compile(r"// drop-when: ([A-Za-z0-9_.-]+)>=(\d+(?:\.\d+)*)\s*$", re.M)


def sources():
    for top in ("core", "modules"):
        for path in sorted((ROOT / top).rglob("*")):
            if path.suffix in (".cpp", ".hpp", ".h"):
                yield path.relative_to(ROOT), path.read_text(encoding="utf-8")


def version(text):
    return tuple(int(part) for part in text.split("."))


def oldest_supported(dist):
    """The lower bound the package declares for `dist` (the interpreter included)."""
    pyproject = (ROOT / "pyproject.toml").read_text(encoding="utf-8")
    pattern = r'requires-python\s*=\s*">=([\d.]+)' if dist == "python" else rf'"{re.escape(dist)}>=([\d.]+)'
    found = re.search(pattern, pyproject)
    assert found, f"{dist} is not a declared dependency"
    return version(found.group(1))


def test_private_cpython_names_only_in_the_shim_header():
    private = re.compile(r"\b_Py[A-Z]\w*")
    offenders = {str(path): sorted(set(private.findall(text))) for path, text in sources()
                 if path != SHIM_HEADER and private.search(text)}
    assert offenders == {}


def test_each_cpython_shim_names_its_drop_release():
    text = (ROOT / SHIM_HEADER).read_text(encoding="utf-8")
    shims = re.findall(r"^inline .*\(", text, re.M)
    markers = [m for m in MARKER.findall(text) if m[0] == "python"]
    assert shims and len(markers) == len(shims)


def test_no_shim_outlives_its_drop_release():
    overdue = [(str(path), dist, bound) for path, text in sources() for dist, bound in MARKER.findall(text)
               if oldest_supported(dist) >= version(bound)]
    assert overdue == []
