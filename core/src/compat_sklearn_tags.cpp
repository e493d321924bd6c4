/*
 * Builds method bodies for scikit-learn estimators. One is __sklearn_tags__, which starts from the
 * parent's tags and overwrites flags from a SklearnTags value; the other returns a parameter-name
 * list. Both capture their settings by value when built.
 */
#include "qv/compat_sklearn_tags.hpp"

#include <algorithm>

namespace qv::compat {

Impl sklearn_tags(SklearnTags t) {
    return [t](Call &c) -> py::object {
        py::object tags = c.super_attr("__sklearn_tags__")();
        // Transformer tags are replaced only for transformers, listing the preserved dtypes in the
        // given order.
        if (t.transformer_) {
            py::list preserved;
            for (const std::string &dtype : t.preserves_dtype_) preserved.append(py::str(dtype));
            py::object transformer_tags = qv::import_module("sklearn.utils").attr("TransformerTags");
            tags.attr("transformer_tags") = transformer_tags(py::arg("preserves_dtype") = preserved);
        }
        py::object input = tags.attr("input_tags");
        input.attr("allow_nan") = py::bool_(t.allow_nan_);
        input.attr("sparse") = py::bool_(t.sparse_);
        input.attr("string") = py::bool_(t.string_);
        input.attr("categorical") = py::bool_(t.categorical_);
        tags.attr("requires_fit") = py::bool_(t.requires_fit_);
        tags.attr("target_tags").attr("required") = py::bool_(t.requires_y_);
        return tags;
    };
}

Impl sklearn_param_names(std::vector<std::string> names) {
    // Sorted once when built, so each call returns the names alphabetically.
    std::sort(names.begin(), names.end());
    return [names](Call &) -> py::object {
        py::list out;
        for (const std::string &name : names) out.append(py::str(name));
        return out;
    };
}

}  // namespace qv::compat
