// Load sequence of quarvel_libs.utils.tail_clip.
#include "tail_clip.hpp"

using namespace tail_clip;
using qv::arg;

// The calculate_IQR function object is recorded after it is defined. That lets
// calculate_boundaries tell whether the module global still holds it or has been rebound.
QV_MODULE(tail_clip, m) {
    qv::Module mod(m);
    mod.import_as("numpy", "np");
    py::object pd = mod.import_as("pandas", "pd");

    // Annotations document the expected kinds; only columns' is enforced.
    py::object frame = pd.attr("DataFrame"), tuple = qv::builtin("tuple");
    // These are the defaults: quartile levels 0.25 and 0.75, IQR_adjusted true and
    // replace_with_nan true.
    py::object lower = py::float_(0.25), upper = py::float_(0.75), yes = py::bool_(true);
    py::object iqr =
        mod.def("calculate_IQR", {arg("data").annotate(frame), arg("lower_q", lower), arg("upper_q", upper)},
                calculate_IQR);
    qv::set_return_annotation(iqr, tuple);
    // This must follow the def above, since the stored object is the one def returned.
    remember_calculate_IQR(iqr);
    qv::set_return_annotation(mod.def("calculate_boundaries",
                                      {arg("data").annotate(frame), arg("lower_q", lower), arg("upper_q", upper),
                                       arg("IQR_adjusted", yes)},
                                      calculate_boundaries),
                              tuple);
    qv::set_return_annotation(mod.def("remove_outliers",
                                      {arg("data").annotate(frame), arg("columns").annotate(qv::builtin("list")),
                                       arg("lower_q", lower), arg("upper_q", upper), arg("replace_with_nan", yes),
                                       arg("IQR_adjusted", yes)},
                                      remove_outliers),
                              frame);
}
