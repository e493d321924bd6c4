// NXOR: the product of both columns' deviations from their fit-time means.
#include "addons.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

// Keeps the means of columns 0 and 1 as m1 and m2; y is never read, and self is returned so calls
// can chain.
py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object mean = c.g("np").attr("mean");
    self.attr("m1") = mean(column(X, py::int_(0)));
    self.attr("m2") = mean(column(X, py::int_(1)));
    return py::reinterpret_borrow<py::object>(self);
}

// Needs fit's m1 and m2. Rows (3,5) and (1,1) give means 2 and 3, so the products are 1 times 2 =
// 2 and -1 times -2 = 2.
py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object first = column(X, py::int_(0)) - self.attr("m1");
    py::object second = column(X, py::int_(1)) - self.attr("m2");
    return first * second;
}

}}  // namespace

void build_nxor(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("NXOR")
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .finish();
}

}  // namespace addons
