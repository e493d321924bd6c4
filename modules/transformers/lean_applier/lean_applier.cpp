// quarvel_libs.transformers.lean_applier: the small-data transformer base,
// with a validity trial that runs fit_transform.
#include "qv/qv.hpp"
#include "qv/trial.hpp"

namespace { namespace QV_FILE_NS {

namespace py = pybind11;
using qv::arg;
using qv::Call;

// Forwards no arguments to the next __init__ in the method order.
py::object init(Call &c) {
    c.super_attr("__init__")();
    return py::none();
}

// X counts as valid exactly when fit_transform(X) does not raise; its result is dropped. On any
// exception a warning carrying the exception is logged and False is returned.
py::object is_valid(Call &c) {
    py::handle self = c.self(), X = c[1];
    bool ok = qv::trial([&] { self.attr("fit_transform")(X); },
                        [&](py::handle e) {
                            qv::log_warning_exc(
                                c,
                                [&] {
                                    // type(X) itself, not its name, goes into the message.
                                    py::handle x_type(reinterpret_cast<PyObject *>(Py_TYPE(X.ptr())));
                                    return py::str("Transfomer {0}, error in fit_transform, type(X): {1}, error={2!s}")
                                        .format(self.attr("__class__").attr("__name__"), x_type, e);
                                },
                                e);
                        });
    return py::bool_(ok);
}

}}  // namespace

QV_MODULE(lean_applier, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    mod.import_as("numpy", "np");
    mod.import("logging");
    mod.from_import("quarvel_libs.transformers.base_step", {"QuarvelTransformer"});
    mod.set("logger", qv::package_logger());

    py::object ndarray = mod.get("np").attr("ndarray");
    mod.cls("LeanApplier", {mod.get("QuarvelTransformer")})
        .method("__init__", {"self"}, init)
        .method("is_valid", {"self", arg("X").annotate(ndarray)}, is_valid)
        .returns(qv::builtin("bool"))
        .finish();
}
