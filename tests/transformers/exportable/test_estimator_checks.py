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
RECORDING_FIT = "fit only records the feature count: no input validation, and transform works before fit"
DIMENSION_ASSERTION = "the dimension assertion reads X.ndim and raises AssertionError, not ValueError"
OBJECT_OUT = "the result is an object array, which the check compares as numbers"
LEARNED_IN_PLACE = "fit fills the caller's known-values list in place"
CONSTRUCTOR_WORK = "the constructor does work: None defaults replaced, a wrapped estimator or flag made"
VAR_KEYWORDS = "the constructor accepts and drops **kwargs, which the check hands to set_params as a parameter"
TRANSFORM_RECORDS = "transform records columns_selected_flag"
PUBLIC_FITTED_NAME = "fit records categories_found, a public name without trailing underscore"
PROFILED_FIT = "fit profiles X directly, without input validation: sparse input fails inside the profiler"

COMMON = {
    "check_mixin_order": BASE_ORDER,
    "check_transformer_data_not_an_array": DIMENSION_ASSERTION,
    "check_fit1d": DIMENSION_ASSERTION,
}
RECORDING = {
    "check_complex_data": RECORDING_FIT,
    "check_estimators_empty_data_messages": RECORDING_FIT,
    "check_transformers_unfitted": RECORDING_FIT,
}
# transform asserts two dimensions before validating its input.
ASSERTING_TRANSFORM = {"check_fit2d_predict1d": DIMENSION_ASSERTION}
OBJECT_RESULT = dict.fromkeys(
    ["check_pipeline_consistency", "check_estimators_pickle", "check_transformer_general",
     "check_methods_sample_order_invariance", "check_methods_subset_invariance", "check_fit_idempotent"],
    OBJECT_OUT,
)

ROWS = [
    (ex.AllPassPreprocessingTransformer(), {**COMMON, **RECORDING, **ASSERTING_TRANSFORM}),
    (ex.ColumnSelector([0]), {**COMMON, **RECORDING,
                              "check_no_attributes_set_in_init": CONSTRUCTOR_WORK,
                              "check_dict_unchanged": TRANSFORM_RECORDS}),
    (ex.NumpyColumnSelector(), {**COMMON, **RECORDING, **ASSERTING_TRANSFORM,
                                "check_parameters_default_constructible": CONSTRUCTOR_WORK}),
    (ex.NumpyReplaceMissingValues(["?"]), {**COMMON, **RECORDING, **ASSERTING_TRANSFORM, **OBJECT_RESULT}),
    (ex.NumpyReplaceUnknownValues(), {**COMMON, **RECORDING, **ASSERTING_TRANSFORM, **OBJECT_RESULT,
                                      "check_estimators_overwrite_params": LEARNED_IN_PLACE,
                                      "check_parameters_default_constructible": CONSTRUCTOR_WORK,
                                      "check_estimator_sparse_tag": PROFILED_FIT,
                                      "check_estimator_sparse_array": PROFILED_FIT,
                                      "check_estimator_sparse_matrix": PROFILED_FIT}),
    (ex.CatImputer("most_frequent", np.nan), {**COMMON, "check_no_attributes_set_in_init": CONSTRUCTOR_WORK,
                                               "check_do_not_raise_errors_in_init_or_set_params": VAR_KEYWORDS}),
    (ex.CatEncoder("ordinal", "auto", np.float64, "error"), {**COMMON,
                                                           "check_no_attributes_set_in_init": CONSTRUCTOR_WORK,
                                                           "check_do_not_raise_errors_in_init_or_set_params":
                                                               CONSTRUCTOR_WORK,
                                                           "check_dont_overwrite_parameters": PUBLIC_FITTED_NAME}),
]

IDS = [type(estimator).__name__ for estimator, _ in ROWS]


@pytest.mark.parametrize("estimator, expected", ROWS, ids=IDS)
def test_only_the_listed_checks_fail(estimator, expected, estimator_checks):
    estimator_checks.assert_fail_exactly(estimator, expected)


@pytest.mark.parametrize("estimator", [estimator for estimator, _ in ROWS], ids=IDS)
def test_tags_say_transformer_with_the_real_bases(estimator):
    assert type(estimator).__bases__[0].__name__ == "BaseEstimator"
    assert get_tags(estimator).transformer_tags is not None
