"""scikit-learn's estimator checks on the text transformers: the checks that
fail are exactly the ones the classes' design contradicts, each with why."""
import pytest
from sklearn.utils import get_tags

import quarvel_libs.transformers.prose_features as pf

BASE_ORDER = "bases BaseEstimator, TransformerMixin in this order"
NO_VALIDATION = "fit and transform take numpy matrices as they are: no input validation, no feature count"
NOT_AN_ARRAY = "X is sliced and indexed by column position, which the check's array stand-in refuses"
ONE_DIMENSION = "X must be two-dimensional: detection reads X.shape[1]"
STATE_IN_INIT = "the constructor builds the object's working state (flags, lists, detector, generator)"
DETECTED_COLUMNS = "fit stores the detected text columns in the text_columns parameter"
PUBLIC_FITTED_NAMES = "fit records its models and reducers under public names without trailing underscore"
NO_FITTED_MARK = "no attribute ends with an underscore, so check_is_fitted cannot see the fit"
LIST_DEFAULTS = "list and dict defaults are part of the constructor's interface"
TRANSFORM_RECORDS = "transform records the new column names, their positions and first_time"
HEADER_SETTER = "the column_headers_list setter stores a new list for an empty value"
CHECKED_OPTIONS = "the constructor reads text_columns' length and the options' keys, so wrong types raise"
NUMERIC_NAN = "NaN in numeric columns passes through (they are never text); only text cells must be strings"

COMMON = {
    "check_mixin_order": BASE_ORDER,
    "check_no_attributes_set_in_init": STATE_IN_INIT,
    "check_estimators_overwrite_params": DETECTED_COLUMNS,
    "check_dont_overwrite_parameters": PUBLIC_FITTED_NAMES,
    "check_fit_check_is_fitted": NO_FITTED_MARK,
    "check_parameters_default_constructible": LIST_DEFAULTS,
    "check_transformer_data_not_an_array": NOT_AN_ARRAY,
    "check_fit1d": ONE_DIMENSION,
    **dict.fromkeys(["check_n_features_in", "check_n_features_in_after_fitting", "check_complex_data",
                     "check_estimators_empty_data_messages", "check_estimator_sparse_tag",
                     "check_estimator_sparse_array", "check_estimator_sparse_matrix", "check_transformer_general",
                     "check_transformers_unfitted", "check_fit2d_predict1d"], NO_VALIDATION),
}

ROWS = [
    (pf.TextTransformer({"word2vec": {"output_dim": 2}}), COMMON),
    (pf.Word2VecTransformer(output_dim=2), {**COMMON,
                                            "check_do_not_raise_errors_in_init_or_set_params": CHECKED_OPTIONS,
                                            "check_estimators_nan_inf": NUMERIC_NAN,
                                            "check_set_params": HEADER_SETTER,
                                            "check_dict_unchanged": TRANSFORM_RECORDS}),
]
NO_TRANSFORM = "a detector: fit finds the text columns, and there is no transform behind the mixin's fit_transform"
ROWS.append((pf.SmallDataTextDetector(), {
    "check_mixin_order": BASE_ORDER,
    "check_no_attributes_set_in_init": "the constructor seeds the detector's sampling generator",
    "check_dont_overwrite_parameters": "fit records the detected columns under the public name text_columns",
    "check_fit_check_is_fitted": NO_FITTED_MARK,
    "check_fit1d": ONE_DIMENSION,
    **dict.fromkeys(["check_fit_score_takes_y", "check_pipeline_consistency"], NO_TRANSFORM),
    **dict.fromkeys(["check_n_features_in", "check_n_features_in_after_fitting", "check_complex_data",
                     "check_estimators_empty_data_messages", "check_estimators_nan_inf", "check_estimator_sparse_tag",
                     "check_estimator_sparse_array", "check_estimator_sparse_matrix"], NO_VALIDATION),
}))
IDS = [type(estimator).__name__ for estimator, _ in ROWS]


@pytest.mark.parametrize("estimator, expected", ROWS, ids=IDS)
def test_only_the_listed_checks_fail(estimator, expected, estimator_checks):
    estimator_checks.assert_fail_exactly(estimator, expected)


@pytest.mark.parametrize("estimator", [estimator for estimator, _ in ROWS[:2]], ids=IDS[:2])
def test_tags_say_transformer_of_texts(estimator):
    tags = get_tags(estimator)
    assert tags.transformer_tags is not None and tags.input_tags.string
    assert tags.input_tags.allow_nan is isinstance(estimator, pf.TextTransformer)
    assert not tags.input_tags.sparse


def test_detector_tags_say_texts_and_no_transformer():
    tags = get_tags(pf.SmallDataTextDetector())
    assert tags.transformer_tags is None and tags.input_tags.string and not tags.input_tags.allow_nan
