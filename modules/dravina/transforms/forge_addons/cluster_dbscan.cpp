// ClusterDBSCAN: density clusters found at fit on standardised rows; a
// nearest-neighbour classifier assigns rows at transform, as DBSCAN cannot.
#include "addons.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

// Fits the scaler, DBSCAN and a classifier, in that order. Only DBSCAN's labels_ are kept, with -1
// for noise rows, which the classifier learns as one more class.
py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object scaler = c.g("StandardScaler")();
    scaler.attr("fit")(X);
    py::object scaled = scaler.attr("transform")(X);
    py::object clusters = c.g("DBSCAN")(py::arg("min_samples") = 10);
    clusters.attr("fit")(scaled);
    self.attr("scaler") = scaler;
    py::object labels = clusters.attr("labels_");
    self.attr("knn") = c.g("KNeighborsClassifier")(py::arg("n_neighbors") = 7);
    self.attr("knn").attr("fit")(scaled, labels);
    // Returning self lets fit(...).transform(...) chain.
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    py::handle self = c.self();
    py::object scaled = self.attr("scaler").attr("transform")(c.arg("X"));
    py::object labels = self.attr("knn").attr("predict")(scaled);
    // Indexing with (..., None) adds a trailing axis, so predictions for 5 rows become one column
    // of shape (5, 1).
    return labels[py::make_tuple(py::ellipsis(), py::none())];
}

}}  // namespace

void build_cluster_dbscan(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // y defaults to None and fit never reads it.
    mod.cls("ClusterDBSCAN")
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .finish();
}

}  // namespace addons
