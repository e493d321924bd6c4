/*
 * Defines the Python class DatasetS on a module. It keeps a frame in self.df, adds derived columns
 * through withColumn, and classifies a target with a checks object looked up by name at call time.
 */
#include "qv/dataset_class.hpp"

#include <string>

#include "qv/errors.hpp"
#include "qv/pyops.hpp"

namespace qv {
namespace { namespace QV_FILE_NS {

py::object init(Call &c) {
    c.self().attr("df") = c.arg("dataframe");
    return py::none();
}

py::object add_new_columns(Call &c) {
    py::handle self = c.self(), fun = c.arg("fun");
    // Names are listed before the loop, so added columns are not processed again.
    PyObject *listed = PySequence_List(self.attr("df").attr("columns").ptr());
    if (!listed) throw_current();
    py::list names = py::reinterpret_steal<py::list>(listed);
    for (py::handle name : names) {
        // Looked up on the current df each pass, since each pass replaces df with the returned
        // frame.
        py::object with_column = self.attr("df").attr("withColumn");
        // The new name is "log" plus the column name, so "age" becomes "logage" whatever fun
        // computes.
        PyObject *new_name = PyNumber_Add(py::str("log").ptr(), name.ptr());
        if (!new_name) throw_current();
        py::object derived_name = py::reinterpret_steal<py::object>(new_name);
        py::object values = py::reinterpret_borrow<py::object>(fun)(self.attr("df")[name]);
        self.attr("df") = with_column(derived_name, values);
    }
    return py::none();
}

}}  // namespace

void build_dataset_class(Module &mod, const char *checks_name) {
    using namespace QV_FILE_NS;
    std::string checks(checks_name);
    auto get_target_type = [checks](Call &c) -> py::object {
        bool regression = truthy(c.g(checks.c_str()).attr("is_not_categorical")(c.arg("y")));
        return py::str(regression ? "regression" : "classification");
    };
    mod.cls("DatasetS")
        .method("__init__", {"self", "dataframe"}, init)
        .method("AddNewColumns", {"self", "fun"}, add_new_columns)
        .staticmethod("GetTargetType", {"y"}, get_target_type)
        .finish();
}

}  // namespace qv
