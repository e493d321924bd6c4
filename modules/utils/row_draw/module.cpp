// Load sequence of quarvel_libs.utils.row_draw.
#include "row_draw.hpp"

using namespace row_draw;
using qv::arg;

// The module's imports are stored as globals, and sampling.cpp reads them at call time through
// c.g. That covers np, pd, numbers and train_test_split.
QV_MODULE(row_draw, m) {
    qv::Module mod(m);
    py::list all;
    all.append("sample");
    all.append("numpy_sample_rows");
    mod.set("__all__", all);
    mod.import("numbers");
    mod.from_import("typing", {"Optional", "Union"});
    py::object np = mod.import_as("numpy", "np");
    py::object pd = mod.import_as("pandas", "pd");
    // sample takes its splitter from this global on each call, so the splitter is looked up by
    // name and not bound at load time.
    mod.from_import("sklearn.model_selection", {"train_test_split"});

    // Annotations document the expected kinds; only learning_type's is enforced.
    py::object Optional = mod.get("Optional"), Union = mod.get("Union");
    py::object data = Union[py::make_tuple(pd.attr("DataFrame"), np.attr("array"))];
    py::object optional_data = Optional[data];
    py::object size = Optional[Union[py::make_tuple(qv::builtin("int"), qv::builtin("float"))]];
    py::object optional_int = Optional[qv::builtin("int")], optional_bool = Optional[qv::builtin("bool")];
    // These defaults apply to both functions: random_state is 33, and shuffle, stratify_flag and
    // return_sampled_indices are true.
    py::object none = py::none(), seed = py::int_(33), yes = py::bool_(true);

    mod.def("sample",
            {arg("X").annotate(data), arg("y", none).annotate(optional_data), arg("test_size", none).annotate(size),
             arg("random_state", seed).annotate(optional_int), arg("shuffle", yes).annotate(optional_bool),
             arg("stratify_flag", yes).annotate(optional_bool)},
            sample);
    // Here y and train_sample_rows_test_size have no defaults, so callers must pass them, even
    // when passing None.
    mod.def("numpy_sample_rows",
            {arg("X").annotate(data), arg("y").annotate(optional_data),
             arg("train_sample_rows_test_size").annotate(size), arg("learning_type").annotate(qv::builtin("str")),
             arg("random_state", seed).annotate(optional_int),
             arg("return_sampled_indices", yes).annotate(qv::builtin("bool"))},
            numpy_sample_rows);
}
