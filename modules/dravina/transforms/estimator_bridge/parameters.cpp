// Construction, the parameter view and estimator arguments.
#include "bridge.hpp"

namespace bridge {

py::object init(Call &c) {
    c.super_attr("__init__")();
    py::object default_rng = c.g("numpy").attr("random").attr("default_rng");
    c.self().attr("rng") = default_rng(py::arg("seed") = c.g("SEED"));
    return py::none();
}

// Derived constructors store each argument under its own name, so the bound
// constructor's signature is the list of parameters to read back.
py::object get_params(Call &c) {
    py::handle self = c.self();
    py::object signature = c.g("inspect").attr("signature")(self.attr("__init__"));
    py::object own = self.attr("__dict__");
    py::dict params;
    for (py::handle name : signature.attr("parameters")) params[name] = own[name];
    return std::move(params);
}

py::object set_params(Call &) { qv::raise(PyExc_NotImplementedError, "set_params not implemented yet"); }

py::object get_obj_clone_or_new_class_obj(Call &c) {
    py::handle class_or_obj = c.arg("class_or_obj");
    if (qv::truthy(c.g("inspect").attr("isclass")(class_or_obj))) return class_or_obj();
    return c.g("copy").attr("deepcopy")(class_or_obj);
}

}  // namespace bridge
