import logging

import pytest

import quarvel_libs.transformers.exportable as ex


@pytest.fixture
def switches(monkeypatch):
    """Turns module switches on for one test: switches("debug", "debug_timings")."""

    def turn_on(*names):
        for name in names:
            monkeypatch.setattr(ex, name, True)

    return turn_on


@pytest.fixture
def debug_records(pkg_log):
    """Texts of the package's debug records, in order."""

    def texts():
        return [r.getMessage() for r in pkg_log.records if r.levelno == logging.DEBUG]

    return texts
