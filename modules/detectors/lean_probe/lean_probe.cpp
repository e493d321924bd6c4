// quarvel_libs.detectors.lean_probe: the small-data detector base, with a
// validity trial that runs detect.
#include "qv/qv.hpp"
#include "qv/trial.hpp"

namespace { namespace QV_FILE_NS {

namespace py = pybind11;
using qv::Call;

py::object is_valid(Call &c) {
    py::handle self = c.self();
    auto args = py::reinterpret_borrow<py::tuple>(c.arg("args"));
    auto kwargs = py::reinterpret_borrow<py::dict>(c.arg("kwargs"));
    // Whatever detect answers, False included, is a success: only an error fails the trial.
    bool ok = qv::trial([&] { self.attr("detect")(*args, **kwargs); },
                        [&](py::handle e) {
                            qv::log_warning_exc(c, [] { return py::str("The detector is invalid."); }, e);
                        });
    return py::bool_(ok);
}

}}  // namespace

QV_MODULE(lean_probe, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    mod.import("logging");
    mod.from_import("quarvel_libs.detectors.base_probe", {"QuarvelDetector"});
    mod.set("logger", qv::package_logger());

    mod.cls("LeanProbe", {mod.get("QuarvelDetector")})
        .method("is_valid", {"self", qv::star("args"), qv::starstar("kwargs")}, is_valid)
        .returns(qv::builtin("bool"))
        .finish();
}
