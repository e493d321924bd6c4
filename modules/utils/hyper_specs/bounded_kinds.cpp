// BooleanParameter, IntegerParameter, FloatParameter: kinds with a lower and
// an upper bound, differing in their value class and candidate values.
#include "hyper_specs.hpp"

namespace hyper_specs {
namespace { namespace QV_FILE_NS {

// Base constructor first, then the kind's own attributes in declaration order.
py::object init_bounded(Call &c, py::handle value_class) {
    // The base Parameter.__init__ gets only the name. self.name is then set again here, followed
    // by the value class, the bounds and the default.
    py::handle self = c.self();
    c.super_attr("__init__")(c.arg("name"));
    self.attr("name") = c.arg("name");
    // type holds the value class itself (bool, int or float), not an instance of it.
    self.attr("type") = value_class;
    self.attr("vmin") = c.arg("vmin");
    self.attr("vmax") = c.arg("vmax");
    self.attr("default") = c.arg("default");
    return py::none();
}

// name and default fall back to None. Each kind passes its own vmin and vmax fallbacks:
// False/True, 0/1 or 0.0/1.0.
qv::Params bounded_params(py::object vmin, py::object vmax) {
    return {"self", qv::arg("name", py::none()), qv::arg("vmin", std::move(vmin)), qv::arg("vmax", std::move(vmax)),
            qv::arg("default", py::none())};
}

// [vmin, vmax, default] without repeats, tested default first, by equality
// (so 1 and True count as one value).
py::object boolean_values_list(Call &c) {
    // Each value goes in at the front, so the list reads vmin, vmax, default. With vmin=0, vmax=1
    // and default=True: the list becomes [True], then 1 is skipped as equal to True, then it
    // becomes [0, True].
    py::handle self = c.self();
    py::list out;
    py::object def = self.attr("default");
    if (!def.is_none()) out.insert(0, def);
    py::object vmax = self.attr("vmax");
    if (!qv::contains(out, vmax)) out.insert(0, vmax);
    py::object vmin = self.attr("vmin");
    if (!qv::contains(out, vmin)) out.insert(0, vmin);
    return out;
}

py::object boolean_encode(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    // vmin is tested first, so when vmin equals vmax the value encodes as 0. A value equal to
    // neither gives None.
    if (compare_true(value, self.attr("vmin"), Py_EQ)) return py::int_(0);
    if (compare_true(value, self.attr("vmax"), Py_EQ)) return py::int_(1);
    return py::none();
}

py::object boolean_decode(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    // True equals 1 and False equals 0, so decode(True) returns vmax.
    if (compare_true(value, py::int_(0), Py_EQ)) return self.attr("vmin");
    if (compare_true(value, py::int_(1), Py_EQ)) return self.attr("vmax");
    return py::none();
}

py::object integer_values_list(Call &c) {
    py::handle self = c.self();
    // size passes through as given, None included, to the module's uniform_integers.
    return c.g("uniform_integers")(self.attr("vmin"), self.attr("vmax"), c.arg("size"));
}

py::object float_values_list(Call &c) {
    py::handle self = c.self();
    py::object vmin = self.attr("vmin"), vmax = self.attr("vmax");
    // loc is vmin and scale is vmax - vmin. With the fallbacks 0.0 and 1.0 that is loc 0.0 and
    // scale 1.0.
    return c.g("uniform").attr("rvs")(py::arg("loc") = vmin, py::arg("scale") = vmax - vmin,
                                      py::arg("size") = c.arg("size"));
}

}}  // namespace

void build_boolean_parameter(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // Only BooleanParameter gets encode and decode. All three builders need Parameter already in
    // the module, read through mod.get.
    mod.cls("BooleanParameter", {mod.get("Parameter")})
        .method("__init__", bounded_params(py::bool_(false), py::bool_(true)),
                [](Call &c) { return init_bounded(c, reinterpret_cast<PyObject *>(&PyBool_Type)); })
        .method("get_as_values_list", {"self", qv::arg("size", py::none())}, boolean_values_list)
        .method("encode", {"self", "value"}, boolean_encode)
        .method("decode", {"self", "value"}, boolean_decode)
        .finish();
}

void build_integer_parameter(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("IntegerParameter", {mod.get("Parameter")})
        .method("__init__", bounded_params(py::int_(0), py::int_(1)),
                [](Call &c) { return init_bounded(c, reinterpret_cast<PyObject *>(&PyLong_Type)); })
        .method("get_as_values_list", {"self", qv::arg("size", py::none())}, integer_values_list)
        .finish();
}

void build_float_parameter(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("FloatParameter", {mod.get("Parameter")})
        .method("__init__", bounded_params(py::float_(0.0), py::float_(1.0)),
                [](Call &c) { return init_bounded(c, reinterpret_cast<PyObject *>(&PyFloat_Type)); })
        .method("get_as_values_list", {"self", qv::arg("size", py::none())}, float_values_list)
        .finish();
}

}  // namespace hyper_specs
