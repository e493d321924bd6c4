// Functions over a mapping of name -> description, read through items().
#include "hyper_specs.hpp"

namespace hyper_specs {
namespace { namespace QV_FILE_NS {

// Compares the object's class by identity, so instances of a subclass of cls do not match.
bool is_exactly(py::handle obj, py::handle cls) { return reinterpret_cast<PyObject *>(Py_TYPE(obj.ptr())) == cls.ptr(); }

// Each (name, description) pair of items(), unpacked as a for statement would.
template <class Visit>
void for_each_item(py::handle param_objects, Visit &&visit) {
    // The mapping must have an items() method; with the default param_objects of None this lookup
    // raises AttributeError.
    for (py::handle pair : param_objects.attr("items")()) {
        // Any iterable pair is turned into a tuple here, so lists and other two-element sequences
        // are accepted like tuples.
        py::tuple both = py::reinterpret_steal<py::tuple>(PySequence_Tuple(pair.ptr()));
        if (!both) qv::throw_current();
        // The messages repeat the ones Python's own tuple unpacking raises for a pair of the wrong
        // length.
        if (both.size() != 2) qv::raise(PyExc_ValueError, both.size() > 2 ? "too many values to unpack (expected 2)"
                                                                           : "not enough values to unpack");
        visit(both[0], both[1]);
    }
}

}}  // namespace

py::object get_param_dist_from_objects(Call &c) {
    using namespace QV_FILE_NS;
    py::dict out;
    py::object null_kind = c.g("NullParameter");
    py::handle size = c.arg("size");
    for_each_item(c.arg("param_objects"), [&](py::handle pname, py::handle parameter) {
        // Only the exact NullParameter class is skipped; an instance of a subclass of it would
        // still be asked for values.
        if (is_exactly(parameter, null_kind)) return;
        // The size given to this function is passed on unchanged; the base Parameter answers with
        // an empty list whatever the size.
        out[pname] = parameter.attr("get_as_values_list")(py::arg("size") = size);
    });
    return out;
}

py::object get_param_ranges_from_objects(Call &c) {
    using namespace QV_FILE_NS;
    py::dict ranges, categorical_indices;
    py::object null_kind = c.g("NullParameter"), categorical_kind = c.g("CategoricalParameter");
    // Returns (ranges, categorical_indices). For a categorical, ranges holds its list of values
    // and categorical_indices holds its (vmin, vmax, default) tuple; other kinds only fill ranges.
    for_each_item(c.arg("param_objects"), [&](py::handle pname, py::handle parameter) {
        if (is_exactly(parameter, null_kind)) return;
        if (is_exactly(parameter, categorical_kind)) {
            ranges[pname] = parameter.attr("list");
            categorical_indices[pname] = parameter.attr("get_min_max_default_tuple")();
        } else {
            ranges[pname] = parameter.attr("get_min_max_default_tuple")();
        }
    });
    return py::make_tuple(ranges, categorical_indices);
}

}  // namespace hyper_specs
