// CategoricalParameter: categories kept with the default last, encoded as
// positions, outliers coded after them.
#include "hyper_specs.hpp"

namespace hyper_specs {
namespace {

py::list list_copy(py::handle seq) {
    PyObject *copy = PySequence_List(seq.ptr());
    if (!copy) qv::throw_current();
    return py::reinterpret_steal<py::list>(copy);
}

py::object init(Call &c) {
    py::handle self = c.self();
    c.super_attr("__init__")(c.arg("name"));
    self.attr("name") = c.arg("name");
    self.attr("type") = reinterpret_cast<PyObject *>(&PyLong_Type);
    self.attr("vmin") = py::none();
    self.attr("vmax") = py::none();
    self.attr("list") = py::list();
    self.attr("outliers") = py::list();
    self.attr("default") = c.arg("default");
    self.attr("extend")(c.arg("values"));
    return py::none();
}

py::object get_as_values_list(Call &c) { return list_copy(c.self().attr("list")); }

// The categories other than the default in ascending order.
py::list sorted_without(py::handle categories, py::handle def) {
    py::list ordered = list_copy(categories);
    if (PyList_Sort(ordered.ptr()) < 0) qv::throw_current();
    py::list out;
    for (py::handle e : ordered)
        if (compare_true(e, def, Py_NE)) out.append(e);
    return out;
}

// When the categories do not order, they stay in their previous order so
// none is lost; only the default moves last. A category whose comparison with
// the default fails cannot be shown to be the default and stays.
py::list unordered_without(py::handle categories, py::handle def) {
    py::list out;
    for (py::handle e : list_copy(categories)) {
        int same = PyObject_RichCompareBool(e.ptr(), def.ptr(), Py_EQ);
        if (same < 0) {
            py::error_already_set err;
            if (!qv::is_exception_family(err.value())) throw err;
            same = 0;
        }
        if (!same) out.append(e);
    }
    return out;
}

py::object keep_sorted(Call &c) {
    py::handle self = c.self();
    py::object def = self.attr("default");
    py::object categories = self.attr("list");
    if (def.is_none() || py::len(categories) == 0) return py::none();
    py::list ordered;
    try {
        ordered = sorted_without(categories, def);
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
        c.g("logger").attr("warning")("handled exception ", py::arg("exc_info") = e.value());
        ordered = unordered_without(categories, def);
    }
    ordered.append(def);
    self.attr("list") = ordered;
    self.attr("vmax") = py::int_(py::len(ordered) - 1);
    return py::none();
}

py::object add(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    if (compare_true(value, py::str(""), Py_EQ)) return py::none();
    py::object categories = self.attr("list");
    if (qv::contains(categories, value)) return py::none();
    categories.attr("append")(value);
    if (self.attr("vmin").is_none()) {
        self.attr("vmin") = py::int_(0);
        self.attr("vmax") = py::int_(0);
    } else {
        py::object vmax = self.attr("vmax");
        self.attr("vmax") = vmax + py::int_(1);
    }
    self.attr("keep_sorted")();
    return py::none();
}

// Elements one by one; what cannot be iterated (or fails on the way) becomes
// a single category, after the elements already added.
py::object extend(Call &c) {
    py::handle self = c.self(), values = c.arg("value_or_iterable");
    try {
        py::object it = py::reinterpret_steal<py::object>(PyObject_GetIter(values.ptr()));
        if (!it) qv::throw_current();
        while (PyObject *item = PyIter_Next(it.ptr())) self.attr("add")(py::reinterpret_steal<py::object>(item));
        if (PyErr_Occurred()) qv::throw_current();
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
        self.attr("add")(values);
    }
    self.attr("keep_sorted")();
    return py::none();
}

py::object repr(Call &c) {
    py::object base = c.super_attr("__repr__")();
    return py::str(qv::to_std(base) + " # " + qv::to_std(qv::str(c.self().attr("list"))));
}

py::object get_min_max_default_tuple(Call &c) {
    py::handle self = c.self();
    py::object vmax = self.attr("vmax");
    return py::make_tuple(self.attr("vmin"), vmax, vmax);
}

py::object surround(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    py::object outliers = self.attr("outliers");
    if (!qv::contains(self.attr("list"), value) && !qv::contains(outliers, value)) outliers.attr("append")(value);
    return py::none();
}

py::object encode(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    py::object categories = self.attr("list");
    if (qv::contains(categories, value)) return categories.attr("index")(value);
    return py::int_(py::len(categories)) + self.attr("outliers").attr("index")(value);
}

}  // namespace

void build_categorical_parameter(qv::Module &mod) {
    py::object none = py::none();
    mod.cls("CategoricalParameter", {mod.get("Parameter")})
        .method("__init__", {"self", qv::arg("name", none), qv::arg("values", none), qv::arg("default", none)}, init)
        .method("get_as_values_list", {"self", qv::arg("size", none)}, get_as_values_list)
        .method("keep_sorted", {"self"}, keep_sorted)
        .method("add", {"self", "value"}, add)
        .method("extend", {"self", qv::arg("value_or_iterable", none)}, extend)
        .method("__repr__", {"self"}, repr)
        .method("get_min_max_default_tuple", {"self"}, get_min_max_default_tuple)
        .method("surround", {"self", "value"}, surround)
        .method("encode", {"self", "value"}, encode)
        .finish();
}

}  // namespace hyper_specs
