// Module body of quarvel_libs.dravina.transforms.forge_funcs.
#include "forge_funcs.hpp"

namespace forge_funcs {

// Asks the libraries themselves: a Series argument must not depend on what
// the module's np / pd are bound to.
py::object as_series(Call &, py::handle values) {
    if (qv::is_instance(values, qv::import_module("numpy").attr("ndarray")))
        return qv::import_module("pandas").attr("Series")(values);
    return py::reinterpret_borrow<py::object>(values);
}

}  // namespace forge_funcs

QV_MODULE(forge_funcs, m) {
    using namespace forge_funcs;
    qv::Module mod(m);
    mod.import("scipy.special");
    mod.import_as("pandas", "pd");
    mod.import_as("numpy", "np");

    mod.def("date_extract", {"epoch"}, date_extract);
    mod.def("dummyret2", {"x"}, dummyret2);
    mod.def("hash_pair", {"x", "y"}, hash_pair);
    mod.def("distance", {"lat1", "long1", "lat2", "long2"}, distance);
    mod.def("m_distance", {"lat1", "long1", "lat2", "long2"}, m_distance);
    mod.def("speed", {"distance", "time1", "time2"}, speed);
    mod.def("cube", {"x"}, cube);
    mod.def("sigmoid", {"x"}, sigmoid);
}
