"""Every pandas shim says, in a form tools can read, when it may go or which
release line needs it."""
import pathlib
import re

HEADER = pathlib.Path(__file__).resolve().parents[2] / "core" / "include" / "qv" / "compat_pandas.hpp"
MARKER = re.compile(r"^// (drop-when|needed-from): pandas>=\d+\.\d+$")
DECLARATION = re.compile(r"^[\w:]+ (\w+)\(.*\);$")


def shims():
    comment = []
    for line in HEADER.read_text().splitlines():
        if line.startswith("//"):
            comment.append(line)
            continue
        found = DECLARATION.match(line)
        if found:
            yield found.group(1), comment
        comment = []


def test_every_pandas_shim_carries_one_marker():
    seen = dict(shims())
    assert len(seen) >= 5
    unmarked = [name for name, comment in seen.items() if sum(bool(MARKER.match(c)) for c in comment) != 1]
    assert unmarked == []
