"""scikit-learn's estimator checks on every class of the module: the checks
that fail are exactly the ones the class's design contradicts, each with why.
Other modules add their rows the same way, through the estimator_checks
fixture of tests/conftest.py."""
import numpy as np
import pytest
from sklearn.utils import get_tags

import quarvel_libs.transformers.exportable as ex

# Why a check fails.
BASE_ORDER = "bases BaseEstimator, TransformerMixin in this order"
NO_FIT_VALIDATION = "fit does not validate its input, so bad input is not refused with ValueError"
UNFITTED_TRANSFORM = "transform before any fit has no known values and returns its input"
DIMENSION_ASSERTION = "the dimension assertion raises AssertionError, not ValueError"
ARRAY_ATTRIBUTES = "X.ndim or X.shape is read before any validation: arrays only"
OBJECT_OUT = "the result is an object array, which the check compares as numbers"
LEARNED_IN_PLACE = "fit fills the caller's known-values list in place"
CONSTRUCTOR_WORK = "the constructor does work: None defaults replaced, attributes or a wrapped estimator made"
VAR_ARGUMENTS = "the constructor takes further arguments, which the check hands to set_params as parameters"
TRANSFORM_RECORDS = "transform records columns_selected_flag"
PUBLIC_FITTED_NAME = "fit records a public attribute without trailing underscore"
PROFILED_FIT = "fit reads X's columns without input validation: sparse input fails there, without a 'sparse' message"

BASE = {"check_mixin_order": BASE_ORDER, "check_transformer_data_not_an_array": ARRAY_ATTRIBUTES}
# fit records the feature count and nothing else checks its input.
RECORDING_FIT = {
    "check_complex_data": NO_FIT_VALIDATION,
    "check_estimators_empty_data_messages": NO_FIT_VALIDATION,
    "check_fit1d": NO_FIT_VALIDATION,
}
ASSERTING_FIT = {"check_fit1d": DIMENSION_ASSERTION}
# transform asserts two dimensions before validating its input.
ASSERTING_TRANSFORM = {"check_fit2d_predict1d": DIMENSION_ASSERTION}
OBJECT_RESULT = dict.fromkeys(
    ["check_pipeline_consistency", "check_estimators_pickle", "check_transformer_general",
     "check_methods_sample_order_invariance", "check_methods_subset_invariance", "check_fit_idempotent"],
    OBJECT_OUT,
)
DEFAULTS_REPLACED = {"check_parameters_default_constructible": CONSTRUCTOR_WORK}
WRAPPER = {"check_no_attributes_set_in_init": CONSTRUCTOR_WORK}
KEYWORDS_DROPPED = {"check_do_not_raise_errors_in_init_or_set_params": VAR_ARGUMENTS}
PROFILED_SPARSE = dict.fromkeys(
    ["check_estimator_sparse_tag", "check_estimator_sparse_array", "check_estimator_sparse_matrix"], PROFILED_FIT)

ROWS = [
    (ex.ColumnSelector([0]), {**BASE, **RECORDING_FIT, **ASSERTING_FIT, **WRAPPER,
                              "check_dict_unchanged": TRANSFORM_RECORDS}),
    (ex.NumpyColumnSelector(), {**BASE, **RECORDING_FIT, **ASSERTING_TRANSFORM, **DEFAULTS_REPLACED}),
    (ex.NumpyApplyAlongAxis(np.sum), {**BASE, **RECORDING_FIT, **ASSERTING_TRANSFORM, **DEFAULTS_REPLACED,
                                      **WRAPPER, **KEYWORDS_DROPPED}),
    (ex.NumpyReplaceMissingValues(["?"]), {**BASE, **RECORDING_FIT, **ASSERTING_TRANSFORM, **OBJECT_RESULT}),
    (ex.NumpyReplaceUnknownValues(), {**BASE, **RECORDING_FIT, **ASSERTING_TRANSFORM, **OBJECT_RESULT,
                                      **DEFAULTS_REPLACED, **PROFILED_SPARSE,
                                      "check_estimators_overwrite_params": LEARNED_IN_PLACE,
                                      "check_transformers_unfitted": UNFITTED_TRANSFORM}),
    (ex.NumpyPermuteArray(), {**BASE, **RECORDING_FIT, **ASSERTING_TRANSFORM, **DEFAULTS_REPLACED}),
    (ex.OptStandardScaler(), {**BASE, **ASSERTING_FIT, **WRAPPER, **KEYWORDS_DROPPED}),
    (ex.CatImputer("most_frequent", np.nan), {**BASE, **ASSERTING_FIT, **WRAPPER, **KEYWORDS_DROPPED}),
    (ex.CatEncoder("ordinal", "auto", np.float64, "error"), {
        **BASE, **ASSERTING_FIT, **WRAPPER,
        # the constructor builds its encoder from the smoke-test values
        "check_do_not_raise_errors_in_init_or_set_params": CONSTRUCTOR_WORK,
        "check_dont_overwrite_parameters": PUBLIC_FITTED_NAME}),
    (ex.NumImputer("mean", np.nan), {**BASE, **WRAPPER, **KEYWORDS_DROPPED, **PROFILED_SPARSE,
                                     "check_fit1d": NO_FIT_VALIDATION,
                                     "check_dont_overwrite_parameters": PUBLIC_FITTED_NAME}),
    (ex.AllPassPreprocessingTransformer(), {**BASE, **RECORDING_FIT, **ASSERTING_TRANSFORM}),
    (ex.CompressStrings(), {**BASE, **RECORDING_FIT, **ASSERTING_TRANSFORM, **DEFAULTS_REPLACED}),
    (ex.FloatStr2Float([]), {**BASE, **RECORDING_FIT, **ASSERTING_FIT, **OBJECT_RESULT, **DEFAULTS_REPLACED}),
    (ex.float32_transform(), {**BASE, **RECORDING_FIT, **ASSERTING_TRANSFORM}),
    (ex.boolean2float(), {**BASE, **RECORDING_FIT, **ASSERTING_TRANSFORM}),
]
IDS = [type(estimator).__name__ for estimator, _ in ROWS]


@pytest.mark.parametrize("estimator, expected", ROWS, ids=IDS)
def test_only_the_listed_checks_fail(estimator, expected, estimator_checks):
    estimator_checks.assert_fail_exactly(estimator, expected)


@pytest.mark.parametrize("estimator", [estimator for estimator, _ in ROWS], ids=IDS)
def test_tags_say_transformer_with_the_real_bases(estimator):
    assert type(estimator).__bases__[0].__name__ == "BaseEstimator"
    assert get_tags(estimator).transformer_tags is not None
