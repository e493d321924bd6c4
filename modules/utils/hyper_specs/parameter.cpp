// Parameter: the description base with both text forms, the factory that
// picks a kind from a (minimum, maximum, default) triple, and NullParameter.
#include "hyper_specs.hpp"

#include <string>

namespace hyper_specs {

namespace { namespace QV_FILE_NS {

// The str() of any object, as a std::string.
std::string text_of(py::handle h) { return qv::to_std(qv::str(h)); }

// The wrapper of a printed number: only the exact int and float classes get
// one, so bools, numpy scalars and None print bare.
std::pair<const char *, const char *> wrapper_for(py::handle value) {
    PyTypeObject *t = Py_TYPE(value.ptr());
    // The class test is exact, so True prints as "True" and not as "int(True)".
    if (t == &PyLong_Type) return {"int(", ")"};
    if (t == &PyFloat_Type) return {"float(", ")"};
    return {"", ""};
}

// Every Parameter starts with type, vmin, vmax and default set to None; only name comes from the
// caller.
py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("type") = py::none();
    self.attr("name") = c.arg("name");
    self.attr("vmin") = py::none();
    self.attr("vmax") = py::none();
    self.attr("default") = py::none();
    return py::none();
}

py::object get_range(Call &c) {
    py::handle self = c.self();
    return py::make_tuple(self.attr("vmin"), self.attr("vmax"));
}

// The default as the bounds text prints it: a categorical shows a text
// default as its position, every other kind a default of vmin's class.
py::object printed_default(Call &c, py::handle self) {
    py::object def = self.attr("default");
    // The test is exact, so a subclass of CategoricalParameter takes the vmin-class branch below.
    // A str default prints as its index in list, and list.index raises ValueError when the value
    // is not in the list.
    if (Py_TYPE(self.ptr()) == reinterpret_cast<PyTypeObject *>(c.g("CategoricalParameter").ptr())) {
        if (Py_TYPE(def.ptr()) == &PyUnicode_Type) return self.attr("list").attr("index")(def);
        return py::none();
    }
    py::object vmin = self.attr("vmin");
    // This is an isinstance test, so a bool default passes when vmin is an int. A bare Parameter
    // has a None vmin and a None default, so its None default is shown.
    if (qv::is_instance(def, reinterpret_cast<PyObject *>(Py_TYPE(vmin.ptr())))) return def;
    return py::none();
}

py::object repr(Call &c) {
    py::handle self = c.self();
    py::object shown = printed_default(c, self);
    py::object vmin = self.attr("vmin"), vmax = self.attr("vmax");
    auto [pre, post] = wrapper_for(vmin);
    auto [dpre, dpost] = wrapper_for(shown);
    // vmax is wrapped with vmin's wrapper. For example, vmin=1, vmax=5, default=3 gives "(int(1),
    // int(5), int(3))", and a bare Parameter gives "(None, None, None)".
    std::string text = "(" + std::string(pre) + text_of(vmin) + post + ", " + pre + text_of(vmax) + post + ", " +
                       dpre + text_of(shown) + dpost + ")";
    return py::str(text);
}

// Bound to both keep_sorted and surround, so the base class does nothing for either.
py::object do_nothing(Call &) { return py::none(); }

py::object set_default(Call &c) {
    py::handle self = c.self();
    self.attr("default") = c.arg("default");
    // keep_sorted runs after every new default; in the base class it does nothing.
    self.attr("keep_sorted")();
    return py::none();
}

py::object get_min_max_default_tuple(Call &c) {
    py::handle self = c.self();
    return py::make_tuple(self.attr("vmin"), self.attr("vmax"), self.attr("default"));
}

py::object empty_values_list(Call &) { return py::list(); }

// Widens at most one bound per call; the bound stands left of the comparison.
py::object add(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    py::object vmin = self.attr("vmin"), vmax = self.attr("vmax");
    if (vmin.is_none() && vmax.is_none()) {
        self.attr("vmin") = value;
        self.attr("vmax") = value;
    } else if (compare_true(vmin, value, Py_GT)) {
        self.attr("vmin") = value;
    } else if (compare_true(vmax, value, Py_LT)) {
        self.attr("vmax") = value;
    }
    return py::none();
}

// encode and decode both return the value unchanged.
py::object same_value(Call &c) { return py::reinterpret_borrow<py::object>(c.arg("value")); }

py::object get_type(Call &c) { return c.self().attr("type"); }

py::object get_invocation(Call &c) {
    py::handle self = c.self();
    std::string text = qv::to_std(py::type::handle_of(self).attr("__name__")) + "(";
    // Each attribute that is present adds "key=value,". The last comma is then dropped, giving for
    // example "IntegerParameter(vmin=1,vmax=5,default=3)".
    if (has_attr(self, "list")) text += "values=" + text_of(self.attr("list")) + ",";
    if (has_attr(self, "vmin")) text += "vmin=" + text_of(self.attr("vmin")) + ",";
    if (has_attr(self, "vmax")) text += "vmax=" + text_of(self.attr("vmax")) + ",";
    if (has_attr(self, "default")) {
        py::object def = self.attr("default");
        // Only a default of the exact str class is quoted, as default='a'.
        const char *quote = Py_TYPE(def.ptr()) == &PyUnicode_Type ? "'" : "";
        text += std::string("default=") + quote + text_of(def) + quote + ",";
    }
    text.pop_back();
    return py::str(text + ")");
}

py::object construct_from_range(Call &c) {
    py::handle name = c.arg("name"), triple = c.arg("min_max_default"), categories = c.arg("categories");
    // Anything other than an exact tuple, including the default None, gives a NullParameter.
    if (!PyTuple_CheckExact(triple.ptr())) return c.g("NullParameter")(py::arg("name") = name);
    Py_ssize_t n = PyTuple_GET_SIZE(triple.ptr());
    if (n > 3) qv::raise(PyExc_ValueError, "too many values to unpack (expected 3)");
    if (n < 3)
        qv::raise(PyExc_ValueError,
                  "need more than " + std::to_string(n) + " value" + (n == 1 ? "" : "s") + " to unpack");
    py::handle vmin = PyTuple_GET_ITEM(triple.ptr(), 0), vmax = PyTuple_GET_ITEM(triple.ptr(), 1),
               def = PyTuple_GET_ITEM(triple.ptr(), 2);
    // When categories are given, a CategoricalParameter is built and vmin and vmax are ignored.
    if (!categories.is_none())
        return c.g("CategoricalParameter")(py::arg("name") = name, py::arg("values") = categories,
                                           py::arg("default") = def);
    // By exact class: a bool is not an int here, nor is a numpy number.
    PyTypeObject *t = Py_TYPE(vmin.ptr());
    // (0.1, 1.0, 0.5) gives a FloatParameter and (True, False, True) gives a BooleanParameter. A
    // numpy integer vmin has none of these classes and reaches the TypeError below.
    const char *kind = t == &PyFloat_Type  ? "FloatParameter"
                       : t == &PyBool_Type ? "BooleanParameter"
                       : t == &PyLong_Type ? "IntegerParameter"
                                           : nullptr;
    if (!kind) qv::raise(PyExc_TypeError, "No hyper_spec for type " + text_of(reinterpret_cast<PyObject *>(t)));
    return c.g(kind)(py::arg("name") = name, py::arg("vmin") = vmin, py::arg("vmax") = vmax,
                     py::arg("default") = def);
}

}}  // namespace

void build_parameter(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none();
    // name defaults to None, and get_as_values_list takes an optional size that the base class
    // ignores.
    mod.cls("Parameter")
        .method("__init__", {"self", qv::arg("name", none)}, init)
        .method("get_range", {"self"}, get_range)
        .method("__repr__", {"self"}, repr)
        .method("keep_sorted", {"self"}, do_nothing)
        .method("set_default", {"self", "default"}, set_default)
        .method("get_min_max_default_tuple", {"self"}, get_min_max_default_tuple)
        .method("get_as_values_list", {"self", qv::arg("size", none)}, empty_values_list)
        .method("add", {"self", "value"}, add)
        .method("surround", {"self", "value"}, do_nothing)
        .method("encode", {"self", "value"}, same_value)
        .method("decode", {"self", "value"}, same_value)
        .method("get_type", {"self"}, get_type)
        .method("get_invocation", {"self"}, get_invocation)
        .classmethod("construct_from_range",
                     {"cls", qv::arg("name", none), qv::arg("min_max_default", none), qv::arg("categories", none)},
                     construct_from_range)
        .finish();
}

// A subclass with no members of its own, so it inherits every Parameter method; the collection
// functions skip it by its exact class.
void build_null_parameter(qv::Module &mod) { mod.cls("NullParameter", {mod.get("Parameter")}).finish(); }

}  // namespace hyper_specs
