// A small module written on the shared layer, imported by the layer's tests.
#include "qv/arrays.hpp"
#include "qv/compat.hpp"
#include "qv/qv.hpp"

namespace py = pybind11;
using qv::arg;
using qv::Call;

// The globals set here, np, the sklearn bases, abc, logger and switch, are what the functions and
// classes below read through c.g.
QV_MODULE(qv_core_selftest, m) {
    qv::Module mod(m);
    mod.import_as("numpy", "np");
    mod.from_import("sklearn.base", {"BaseEstimator", "TransformerMixin"});
    mod.import("abc");
    mod.set("logger", qv::package_logger());
    mod.set("switch", py::bool_(false));

    // The six parameter slots are returned in declaration order: a, b (default 2), the star args,
    // the keyword-only c and d (default 4), and the star-star kw.
    mod.def("signature_probe",
            {"a", arg("b", py::int_(2)), qv::star("args"), qv::kwonly("c"), qv::kwonly("d", py::int_(4)),
             qv::starstar("kw")},
            [](Call &c) { return py::make_tuple(c[0], c[1], c[2], c[3], c[4], c[5]); });
    // switch is read at call time, so a rebinding of the module global is seen.
    mod.def("read_switch", {}, [](Call &c) { return c.g("switch"); });
    // The raised ValueError carries the text argument converted to a string.
    mod.def("own_error", {"text"}, [](Call &c) -> py::object { qv::raise(PyExc_ValueError, qv::to_std(c[0])); });
    mod.def("call_through", {"fn"}, [](Call &c) { return py::reinterpret_borrow<py::object>(c[0])(); });
    mod.def("debug_record", {"make"}, [](Call &c) {
        qv::log_debug(c, [&] { return py::reinterpret_borrow<py::object>(c[0])(); });
        return py::none();
    });
    mod.def("guarded_probe", {"fn", "diag"}, [](Call &c) {
        return qv::guarded([&] { return py::reinterpret_borrow<py::object>(c[0])(); },
                           [&](py::handle) { py::reinterpret_borrow<py::object>(c[1])(); });
    });
    // Each element is read as an object pointer, so X is taken as an object array. The lengths are
    // summed, so ["ab", "cde"] gives 5. A failing len raises that failure.
    mod.def("object_sum_lengths", {"X"}, [](Call &c) {
        qv::ArrayView v(c[0]);
        Py_ssize_t total = 0;
        v.for_each_ptr([&](char *p) {
            Py_ssize_t n = PyObject_Length(*reinterpret_cast<PyObject **>(p));
            if (n < 0) qv::throw_current();
            total += n;
        });
        return py::int_(total);
    });
    mod.def("pandas_bool", {"obj"}, [](Call &c) { return py::bool_(qv::compat::pandas_bool(c[0])); });

    mod.cls("Scaler", {mod.get("BaseEstimator"), mod.get("TransformerMixin")})
        .doc("Multiplies by a factor.")
        .method("__init__", {"self", arg("factor", py::float_(1.0)), arg("offset", py::none())},
                [](Call &c) {
                    c.self().attr("factor") = c.arg("factor");
                    c.self().attr("offset") = c.arg("offset");
                    return py::none();
                })
        .method("fit", {"self", "X", arg("y", py::none())},
                [](Call &c) {
                    // n_seen_ is len(X), and fit returns the instance itself.
                    c.self().attr("n_seen_") = py::len(c[1]);
                    return py::reinterpret_borrow<py::object>(c.self());
                })
        .method("transform", {"self", "X"},
                [](Call &c) {
                    py::object np = c.g("np");
                    // For example, factor 2 with offset 1 turns [1, 2] into [3, 5]. With offset
                    // None, the product is returned as is.
                    py::object r = np.attr("asarray")(c[1]) * c.self().attr("factor");
                    py::object offset = c.self().attr("offset");
                    if (!offset.is_none()) r = r + offset;
                    return r;
                })
        .staticmethod("twice", {"x"}, [](Call &c) { return py::reinterpret_borrow<py::object>(c[0]) * py::int_(2); })
        .classmethod("make", {"cls"}, [](Call &c) { return py::reinterpret_borrow<py::object>(c[0])(); })
        .property("doubled", [](Call &c) { return py::object(c.self().attr("factor")) * py::int_(2); })
        .attr("kind", py::str("scaler"))
        .finish();

    // apply is declared abstract on an abc.ABC base, and run forwards X to whichever apply the
    // instance resolves.
    mod.cls("AbstractStep", {mod.get("abc").attr("ABC")})
        .abstract_method("apply", {"self", "X"}, [](Call &) { return py::none(); })
        .method("run", {"self", "X"}, [](Call &c) { return c.self().attr("apply")(c[1]); })
        .finish();

    // A subclass written in C++ that calls its base's method through super().
    mod.cls("OffsetScaler", {mod.get("Scaler")})
        .method("transform", {"self", "X"},
                [](Call &c) { return c.super_attr("transform")(c[1]) + py::int_(1); })
        .finish();
}
