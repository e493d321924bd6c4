// IsolationForestAnomaly: +1 for an inlier, -1 for an outlier of a forest
// fitted with a fixed seed.
#include "addons.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

py::object fit(Call &c) {
    py::handle self = c.self();
    self.attr("isoforest") = c.g("IsolationForest")(py::arg("random_state") = 0);
    self.attr("isoforest").attr("fit")(c.arg("X"));
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    py::object flags = c.self().attr("isoforest").attr("predict")(c.arg("X"));
    return flags[py::make_tuple(py::ellipsis(), py::none())];
}

}}  // namespace

void build_isolation_forest_anomaly(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("IsolationForestAnomaly")
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .finish();
}

}  // namespace addons
