// DatasetS: a data frame with columns derived through the frame's own
// withColumn, and the task type a target implies.
#include "engine_core.hpp"

namespace forge_core {
namespace {

py::object init(Call &c) {
    c.self().attr("df") = c.arg("dataframe");
    return py::none();
}

// The column names are copied before the loop, so columns added here are not derived again; df is
// rebound to each returned frame.
py::object add_new_columns(Call &c) {
    py::handle self = c.self(), fun = c.arg("fun");
    PyObject *listed = PySequence_List(self.attr("df").attr("columns").ptr());
    if (!listed) qv::throw_current();
    py::list names = py::reinterpret_steal<py::list>(listed);
    for (py::handle name : names) {
        // withColumn is read from the current df on each pass, so every added column builds on the
        // frame before it.
        py::object with_column = self.attr("df").attr("withColumn");
        // The new name is "log" joined to the old one with Python +, e.g. "price" becomes
        // "logprice"; fun is applied whatever it computes.
        PyObject *new_name = PyNumber_Add(py::str("log").ptr(), name.ptr());
        if (!new_name) qv::throw_current();
        py::object derived_name = py::reinterpret_steal<py::object>(new_name);
        py::object values = py::reinterpret_borrow<py::object>(fun)(self.attr("df")[name]);
        self.attr("df") = with_column(derived_name, values);
    }
    return py::none();
}

// Only the truthiness of the check's result decides the label.
py::object get_target_type(Call &c) {
    bool regression = qv::truthy(c.g("checks").attr("is_not_categorical")(c.arg("y")));
    return py::str(regression ? "regression" : "classification");
}

}  // namespace

void build_DatasetS(qv::Module &mod) {
    mod.cls("DatasetS")
        .method("__init__", {"self", "dataframe"}, init)
        .method("AddNewColumns", {"self", "fun"}, add_new_columns)
        .staticmethod("GetTargetType", {"y"}, get_target_type)
        .finish();
}

}  // namespace forge_core
