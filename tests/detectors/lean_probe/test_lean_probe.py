import inspect
import logging
import pickle

import pytest

from quarvel_libs.detectors import lean_probe
from quarvel_libs.detectors.base_probe import QuarvelDetector
from quarvel_libs.detectors.lean_probe import LeanProbe

from testkit import native_test_module

probe = native_test_module("qv_bases_probe")
needs_probe = pytest.mark.skipif(probe is None, reason="test-only module qv_bases_probe not built")


class Recorder(LeanProbe):
    """detect takes optional arguments and records them; answers False."""

    def __init__(self):
        self.calls = []

    def detect(self, first=None, *, second=None):
        self.calls.append((first, second))
        if first == "fail":
            raise ValueError("cannot detect")
        return False


def test_class_shape():
    assert LeanProbe.__mro__ == (LeanProbe, QuarvelDetector, object)
    assert LeanProbe.__doc__ is None
    assert str(inspect.signature(LeanProbe.is_valid)) == "(self, *args, **kwargs) -> bool"


def test_detect_answer_does_not_matter(pkg_log):
    r = Recorder()
    assert r.is_valid() is True
    assert r.is_valid(1, second=2) is True
    assert r.calls == [(None, None), (1, 2)]  # effects of the trial remain
    assert pkg_log.records == []


def test_kwargs_are_a_copy():
    seen = {}

    class Mutates(LeanProbe):
        def detect(self, **kwargs):
            kwargs["added"] = True
            seen.update(kwargs)

    options = {"a": 1}
    assert Mutates().is_valid(**options) is True
    assert options == {"a": 1} and seen == {"a": 1, "added": True}


@pytest.mark.parametrize(
    "args, kwargs, kind",
    [(("fail",), {}, ValueError), ((1, 2), {}, TypeError), ((), {"third": 3}, TypeError)],
)
def test_failed_detection_warns_and_answers_false(pkg_log, args, kwargs, kind):
    assert Recorder().is_valid(*args, **kwargs) is False
    [record] = pkg_log.records
    assert record.levelno == logging.WARNING and record.getMessage() == "The detector is invalid."
    assert isinstance(record.exc_info[1], kind)
    if kind is ValueError:  # raised inside detect: its traceback travels with the record
        assert "cannot detect" in pkg_log.text and record.exc_info[2] is not None


def test_base_without_detect_is_invalid(pkg_log):
    assert LeanProbe().is_valid() is False
    assert isinstance(pkg_log.records[0].exc_info[1], AttributeError)


def test_interrupt_is_not_caught():
    class Interrupted(LeanProbe):
        def detect(self):
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        Interrupted().is_valid()


def test_rebound_logger_takes_effect(monkeypatch, caplog):
    monkeypatch.setattr(lean_probe, "logger", logging.getLogger("h6.probe"))
    caplog.set_level(logging.WARNING, logger="h6.probe")
    assert Recorder().is_valid("fail") is False
    assert [r.name for r in caplog.records] == ["h6.probe"]


@needs_probe
class TestCppSubclass:
    def test_validity(self, pkg_log):
        p = probe.CountingProbe()
        assert p.is_valid() is True and p.calls == 1
        assert p.is_valid(1) is False and p.calls == 1
        [record] = pkg_log.records
        assert record.getMessage() == "The detector is invalid."
        assert isinstance(record.exc_info[1], TypeError)

    def test_pickle(self):
        p = probe.CountingProbe(answer=True)
        p.is_valid()
        r = pickle.loads(pickle.dumps(p))
        assert type(r) is probe.CountingProbe and vars(r) == {"answer": True, "calls": 1}

    def test_python_subclass_pickles(self):
        r = Recorder()
        r.is_valid(5)
        assert pickle.loads(pickle.dumps(r)).calls == [(5, None)]
