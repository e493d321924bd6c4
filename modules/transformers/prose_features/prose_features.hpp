// Shared declarations of quarvel_libs.transformers.prose_features.
#pragma once

#include <pybind11/numpy.h>

#include "qv/compat_cpython.hpp"
#include "qv/compat_sklearn_tags.hpp"
#include "qv/qv.hpp"

namespace prose {

namespace py = pybind11;
using qv::arg;
using qv::Call;
using qv::compat::sklearn_tags;
using qv::compat::SklearnTags;

// The module functions, in binding order.
void build_custom_unique(qv::Module &mod);
void build_cleaning_functions(qv::Module &mod);
// The classes, in binding order.
void build_feature_names(qv::Module &mod);
void build_text_detector(qv::Module &mod);
void build_text_transformer(qv::Module &mod);
void build_transformer_base(qv::Module &mod);
void build_word2vec(qv::Module &mod);

using qv::steal;

// Makes a str's code units readable (strings of the old C API may still have
// to build them before 3.12).
inline void require_ready(PyObject *text) {
    if (!qv::compat::unicode_ready(text, true)) qv::throw_current();
}

// replace_special_chars on an object matrix, both cleaning steps fused; the
// caller has checked that the module's cleaning functions are its own and
// that X is a plain two-dimensional object array with columns, writeable
// when the missing-value step would write back into it.
py::object clean_object_matrix(py::handle X);

}  // namespace prose
