import logging

import pytest


@pytest.fixture
def pkg_log(caplog):
    """Records of the package logger at every level."""
    caplog.set_level(logging.DEBUG, logger="quarvel_libs")
    return caplog
