import logging
import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "support"))


@pytest.fixture
def pkg_log(caplog):
    """Records of the package logger at every level."""
    caplog.set_level(logging.DEBUG, logger="quarvel_libs")
    return caplog


class EstimatorChecks:
    """scikit-learn's estimator checks run on one estimator, compared with a
    table {check name: why it fails} of the checks its design makes fail."""

    @staticmethod
    def failures(estimator):
        """{check name: exception} of the checks that fail."""
        import warnings

        from sklearn.utils.estimator_checks import check_estimator

        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            results = check_estimator(estimator, on_fail=None, on_skip=None)
        return {r["check_name"]: r["exception"] for r in results if r["status"] == "failed"}

    def assert_fail_exactly(self, estimator, expected):
        assert all(isinstance(reason, str) and reason for reason in expected.values()), "every row needs its reason"
        failed = self.failures(estimator)
        unexpected = {name: repr(exc)[:300] for name, exc in failed.items() if name not in expected}
        now_passing = sorted(set(expected) - set(failed))
        assert not unexpected and not now_passing, f"unexpected failures: {unexpected}; now passing: {now_passing}"


@pytest.fixture
def estimator_checks():
    """Runs sklearn.utils.estimator_checks on an estimator:
    estimator_checks.assert_fail_exactly(estimator, {check name: reason})."""
    return EstimatorChecks()
