// The transformer protocol shared by every class of
// quarvel_libs.transformers.exportable: the steps each fit and transform is
// built from. Module names (switches, logger, time, check_array) are read from
// the module namespace at each step.
#pragma once

#include <string>
#include <vector>

#include "qv/compat_sklearn_tags.hpp"
#include "qv/qv.hpp"

namespace exportable {
namespace py = pybind11;
using qv::Call;
using qv::compat::sklearn_tags;
using qv::compat::SklearnTags;

using qv::import_from;

// hasattr(obj, name): only an AttributeError counts as absent.
using qv::has_attr;

// X.ndim == 2, asserted unless the interpreter runs optimised.
void assert_2d(py::handle X);
// check_array(X, ...) with the protocol's keywords; the result is dropped.
void validate_input(const Call &c, py::handle X);
// Sets n_features_in_ from X (fit).
void record_n_features(py::handle self, py::handle X);
// fit(X, y=None) of a class that learns nothing but the feature count.
py::object fit_recording_features(Call &c);
// Compares X's width with n_features_in_ once the object has one (transform).
void check_n_features(py::handle self, py::handle X);

// "<rows>x<cols>": rows A.shape[0], cols A.reshape(rows, -1).shape[1].
std::string shape_text(py::handle A);
using ShapeText = std::string (*)(py::handle);

// The start message (with the clock reading) on construction, the end
// message on end(); both only while `debug` is on.
class Span {
public:
    Span(const Call &c, const char *class_name, const char *method, py::handle X, ShapeText shape = shape_text);
    // `close` ends the untimed message; the timed one ends with the seconds.
    void end(py::handle measured, const char *close = ")");

private:
    const Call &c_;
    std::string head_;  // "<class>: Ending <method>("
    ShapeText shape_;
    py::object start_time_;  // empty unless the clock was read
};

// The start and end messages of a class that never reads the clock: the end
// message is always the untimed one.
void start_message(const Call &c, const char *class_name, const char *method, py::handle X);
void untimed_end_message(const Call &c, const char *class_name, const char *method, py::handle measured);

// Whether scikit-learn hands the estimator's transform output back as it is:
// the global transform_output "default" and no set_output of its own.
bool default_output(py::handle estimator);

// Whether `imputer` is a scikit-learn SimpleImputer of exactly that class with
// this strategy, a NaN marker and no indicator, and keep_empty_features a
// bool (stored in `keep_empty`): the settings its natively computed
// statistics assume.
bool nan_simple_imputer(py::handle imputer, const char *strategy, bool &keep_empty);

// `debug_transform_return`: "<class>.transform(<X>)-><Y>".
void return_trace(const Call &c, py::handle X, py::handle Y);

// The bases of every class of the module: BaseEstimator, TransformerMixin.
std::vector<py::object> estimator_bases(qv::Module &mod);

// The classes, one file each, bound by module.cpp in load order.
void build_column_selector(qv::Module &mod);
void build_numpy_column_selector(qv::Module &mod);
void build_apply_along_axis(qv::Module &mod);
void build_replace_missing_values(qv::Module &mod);
void build_replace_unknown_values(qv::Module &mod);
void build_permute_array(qv::Module &mod);
void build_opt_standard_scaler(qv::Module &mod);
void build_cat_imputer(qv::Module &mod);
void build_cat_encoder(qv::Module &mod);
void build_is_all_missing(qv::Module &mod);
void build_num_imputer(qv::Module &mod);
void build_all_pass(qv::Module &mod);
void build_compress_strings(qv::Module &mod);
void build_floatstr2float(qv::Module &mod);
void build_float32_transform(qv::Module &mod);
void build_boolean2float(qv::Module &mod);

}  // namespace exportable
