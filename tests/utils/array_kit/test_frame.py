import inspect
import logging
import pickle

import numpy as np
import pytest

import quarvel_libs.utils.array_kit as ak

BINDING_ORDER = [
    "datetime", "numbers", "time", "traceback", "Counter", "np", "pd", "six", "logging", "hashlib",
    "global_missing_values_reference_list", "logger",
    "numpy_select_columns", "numpy_flatten_column", "numpy_replace_values", "numpy_permute_array",
    "numpy_floatstr2float", "setValueOrDefault", "numpy_boolean2float", "compress_string", "compress_str_column",
    "convert_float32", "numpy_whatis", "numpy_get_categories", "numpy_remove_second_dim", "isint",
    "numpy_is_column_monotonic_increasing", "numpy_is_column_monotonic_decreasing", "numpy_isintstr",
    "numpy_compute_missing_indicator", "numpy_isin", "indicator_mask", "get_unique_values", "isfloat",
    "numpy_column_float2str", "ZEM_raise_exception", "numpy_putmask", "FCplus", "numpy_is_column_datetime",
    "DatasetS", "get_constant_column_indices_missingvalues", "transform_row",
]


def test_module_binds_its_names_in_load_order():
    names = [n for n in vars(ak) if n in BINDING_ORDER]
    assert names == BINDING_ORDER
    assert "collections" not in vars(ak)
    assert ak.logger is logging.getLogger("quarvel_libs")


@pytest.mark.parametrize("name, signature", [
    ("numpy_select_columns", "(X, columns_indices_list)"),
    ("numpy_replace_values", "(X, filling_value, reference_values_list, invert_flag=False)"),
    ("numpy_permute_array", "(X, permutation_indices=None, axis=None)"),
    ("compress_str_column", "(X, misslist, compress_type='string')"),
    ("numpy_compute_missing_indicator",
     "(X, missing_values_list, stop_at_one_missing_value_flag=False, debug=False)"),
    ("indicator_mask", "(reference_set: 'set', l)"),
    ("get_unique_values", "(y: numpy.ndarray, exclusion_list=None, return_index=False, return_inverse=False, "
                          "return_counts=False, fast_str_conversion_flag=True)"),
    ("ZEM_raise_exception", "(error_message=None, exception_type='Exception', exception_obj=None, "
                            "exception_trace_flag=False, logger_error_flag=True)"),
    ("get_constant_column_indices_missingvalues", "(X, missing_values_reference_list=None, reverse_flag=False)"),
])
def test_signatures(name, signature):
    assert str(inspect.signature(getattr(ak, name))) == signature


def test_functions_pickle_by_reference():
    assert pickle.loads(pickle.dumps(ak.numpy_isin)) is ak.numpy_isin


def test_binding_errors_are_the_interpreters():
    missing = r"numpy_isin\(\) missing 1 required positional argument: 'values_reference_list'"
    with pytest.raises(TypeError, match=missing):
        ak.numpy_isin(np.array([1]))
    with pytest.raises(TypeError, match="unexpected keyword argument 'X2'"):
        ak.isint(X2=1)


def test_default_marker_tuple():
    refs = ak.global_missing_values_reference_list
    assert type(refs) is tuple and refs[:3] == ("?", "", "-") and len(refs) == 4
    assert refs[3] is np.nan
    assert np.nan in refs
    assert float("nan") not in refs
    with pytest.raises(AttributeError):
        refs.append("x")


@pytest.mark.parametrize("variable", [[], 0, False, ""])
def test_set_value_or_default_keeps_falsy_values(variable):
    assert ak.setValueOrDefault(variable, "default") is variable


def test_set_value_or_default_replaces_none_by_the_object_itself():
    refs = ak.global_missing_values_reference_list
    assert ak.setValueOrDefault(None, refs) is refs
    assert ak.setValueOrDefault(None, None) is None


def test_zem_default_message(pkg_log):
    with pytest.raises(Exception) as info:
        ak.ZEM_raise_exception()
    assert type(info.value) is Exception
    assert str(info.value) == "Exception raised!\n"
    assert [(r.levelno, r.getMessage()) for r in pkg_log.records] == [(logging.ERROR, "Exception raised!\n")]


@pytest.mark.parametrize("kind, raised", [
    ("TypeError", TypeError),
    ("ValueError", ValueError),
    ("FileNotFoundError", FileNotFoundError),
    ("Exception", Exception),
    ("KeyError", Exception),
    (None, Exception),
    (ValueError, Exception),  # a class is not equal to its name
])
def test_zem_kind_is_chosen_by_name(pkg_log, kind, raised):
    with pytest.raises(Exception) as info:
        ak.ZEM_raise_exception(error_message="M", exception_type=kind)
    assert type(info.value) is raised
    assert info.value.args == ("M",)
    assert [r.getMessage() for r in pkg_log.records] == ["M"]


def test_zem_appends_the_trace_inside_an_except_clause(pkg_log):
    caught = ValueError("boom")
    try:
        raise caught
    except ValueError:
        with pytest.raises(Exception) as info:
            ak.ZEM_raise_exception("M", exception_obj=caught, exception_trace_flag=True)
    text = str(info.value)
    assert text.startswith("MTraceback (most recent call last):\n")
    assert text.endswith("ValueError: boom\n\nExiting ...")
    assert info.value.__context__ is caught
    assert pkg_log.records[0].getMessage() == text


@pytest.mark.parametrize("kwargs", [
    dict(exception_obj=ValueError("x"), exception_trace_flag=False),
    dict(exception_obj=None, exception_trace_flag=True),
])
def test_zem_without_trace_keeps_the_message(kwargs):
    with pytest.raises(Exception, match="^M$"):
        ak.ZEM_raise_exception("M", **kwargs)


def test_zem_trace_needs_a_text_message(pkg_log):
    with pytest.raises(TypeError):
        ak.ZEM_raise_exception(5, exception_obj=ValueError("x"), exception_trace_flag=True)
    assert pkg_log.records == []


def test_zem_without_logging(pkg_log):
    with pytest.raises(ValueError, match="quiet"):
        ak.ZEM_raise_exception("quiet", "ValueError", logger_error_flag=False)
    assert pkg_log.records == []


def test_zem_non_text_message_is_passed_unchanged():
    with pytest.raises(Exception) as info:
        ak.ZEM_raise_exception(error_message=42)
    assert info.value.args == (42,)


def test_logger_is_read_at_each_call(monkeypatch):
    seen = []

    class Recorder:
        def isEnabledFor(self, level):
            return True

        def error(self, message):
            seen.append(message)

    monkeypatch.setattr(ak, "logger", Recorder())
    with pytest.raises(Exception):
        ak.ZEM_raise_exception("via rebound logger")
    assert seen == ["via rebound logger"]
