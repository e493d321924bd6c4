#include "qv/compat_estimators.hpp"

#include <string>

#include "qv/errors.hpp"
#include "qv/pyops.hpp"

namespace qv::compat {

py::object np_in1d(py::handle np, py::handle values, py::handle uniques) {
    py::object in1d = py::getattr(np, "in1d", py::none());
    if (!in1d.is_none()) return in1d(values, uniques);
    return np.attr("isin")(values, uniques);
}

namespace {
py::object live_scorer_table() {
    py::object scorer = py::module_::import("sklearn.metrics._scorer");
    py::object live = py::getattr(scorer, "_SCORERS", py::none());
    return live.is_none() ? scorer.attr("SCORERS") : live;
}

py::object public_scorer_table() {
    py::object metrics = py::module_::import("sklearn.metrics");
    return py::getattr(metrics, "SCORERS", py::none());
}
}  // namespace

std::vector<py::object> scorer_tables() {
    std::vector<py::object> tables{live_scorer_table()};
    py::object shown = public_scorer_table();
    if (!shown.is_none() && shown.ptr() != tables.front().ptr()) tables.push_back(shown);
    return tables;
}

py::object scorer_table_name_binding() {
    py::object shown = public_scorer_table();
    return shown.is_none() ? live_scorer_table() : shown;
}

Params encoder_hook_extra_keywords(py::handle base_class) {
    py::object inspect = py::module_::import("inspect");
    py::object parameter = inspect.attr("Parameter");
    py::object params = inspect.attr("signature")(base_class.attr("_transform")).attr("parameters");
    Params extra;
    for (py::handle p : params.attr("values")()) {
        std::string name = to_std(p.attr("name"));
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
