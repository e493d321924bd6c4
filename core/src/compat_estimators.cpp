/*
 * Reaches into scikit-learn internals for the private scorer table. It also finds the extra
 * keyword parameters, with their defaults, that a base encoder's _transform accepts beyond the
 * four names skipped here.
 */
#include "qv/compat_estimators.hpp"

#include <string>

#include "qv/errors.hpp"
#include "qv/pyops.hpp"

namespace qv::compat {

std::vector<py::object> scorer_tables() { return {scorer_table_name_binding()}; }

py::object scorer_table_name_binding() { return qv::import_module("sklearn.metrics._scorer").attr("_SCORERS"); }

Params encoder_hook_extra_keywords(py::handle base_class) {
    py::object inspect = qv::import_module("inspect");
    py::object parameter = inspect.attr("Parameter");
    py::object params = inspect.attr("signature")(base_class.attr("_transform")).attr("parameters");
    Params extra;
    for (py::handle p : params.attr("values")()) {
        std::string name = to_std(p.attr("name"));
        // Among the parameters not skipped by name, only positional-or-keyword and keyword-only
        // ones that have a default are kept, each as a keyword-only entry.
        if (name == "self" || name == "X" || name == "handle_unknown" || name == "force_all_finite") continue;
        py::object kind = p.attr("kind");
        if (!eq(kind, parameter.attr("POSITIONAL_OR_KEYWORD")) && !eq(kind, parameter.attr("KEYWORD_ONLY"))) continue;
        py::object def = p.attr("default");
        if (def.ptr() == parameter.attr("empty").ptr()) continue;
        extra.push_back(kwonly(name, def));
    }
    return extra;
}

}  // namespace qv::compat
