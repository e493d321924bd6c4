// ImputerWrapper: the module's imputer on a data frame, giving back a frame
// with the input's labels, row index and fit-time dtypes.
#include "addons.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "Imputer";

py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("sklimputr") = c.g("Imputer")();
    self.attr("name") = py::str(kName);
    py::str uid = uid_text(c, std::string("TA2-") + kName + "_");
    self.attr("uid") = uid;
    self.attr("long_name") = uid;
    return py::none();
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    self.attr("sklimputr").attr("fit")(X, c.arg("y"));
    self.attr("dtypes_") = X.attr("dtypes");
    return py::reinterpret_borrow<py::object>(self);
}

// The frame keeps X's index: a fresh 0..n-1 index would silently misalign
// the result with the caller's rows on any join or assignment.
py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object filled = self.attr("sklimputr").attr("transform")(X);
    py::object frame = c.g("pd").attr("DataFrame")(filled, py::arg("columns") = X.attr("columns"),
                                                   py::arg("index") = X.attr("index"));
    py::dict dtypes(self.attr("dtypes_"));
    return frame.attr("astype")(py::arg("dtype") = dtypes);
}

}}  // namespace

void build_imputer_wrapper(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("ImputerWrapper")
        .method("__init__", {"self"}, init)
        .method("fit", {"self", "X", "y"}, fit)
        .method("transform", {"self", "X"}, transform)
        .finish();
}

}  // namespace addons
