// The one-line text form of engine transformers.
#include "bridge.hpp"
#include "qv/arg_checks.hpp"

namespace bridge {
namespace { namespace QV_FILE_NS {

// Any failure of the lookup counts as "no such attribute".
bool has_attribute(py::handle obj, const char *name) {
    PyObject *r = PyObject_GetAttrString(obj.ptr(), name);
    if (!r) {
        PyErr_Clear();
        return false;
    }
    Py_DECREF(r);
    return true;
}

py::object quoted_element_1(py::handle text) { return qv::str(text).attr("split")(py::str("'"))[py::int_(1)]; }

}}  // namespace

py::object repr(Call &c) { return c.g("DravinaTransformer").attr("_get_repr")(c.self()); }

py::object get_repr(Call &c) {
    using namespace QV_FILE_NS;
    py::handle instance = c.arg("instance");
    py::object head = quoted_element_1(instance.attr("__class__"));
    py::object body = py::str("");
    py::str empty(""), comma(", "), quote("'");
    for (py::handle item : instance.attr("get_params")().attr("items")()) {
        auto kv = qv::unpack_pair(item);
        py::object &k = kv.first;
        py::handle v = kv.second;
        if (!qv::eq(body, empty)) body = body + comma;
        // Each item is joined left to right, the name first, so a name that
        // cannot be joined fails before the value's text is built.
        py::object entry;
        py::object ufunc_type = c.g("numpy").attr("ufunc");
        if (Py_TYPE(v.ptr()) == reinterpret_cast<PyTypeObject *>(ufunc_type.ptr())) {
            entry = k + py::str(" = numpy.");
            entry = entry + quoted_element_1(v);
        } else if (!PyType_Check(v.ptr()) && has_attribute(v, "get_params")) {
            // A class has no instance to ask for parameters: it falls through
            // to its plain text below.
            entry = k + py::str("=");
            entry = entry + c.g("DravinaTransformer").attr("_get_repr")(v);
        } else {
            py::str q = PyUnicode_CheckExact(v.ptr()) ? quote : empty;
            entry = k + py::str(" = ") + q;
            entry = entry + qv::str(v);
            entry = entry + q;
        }
        body = body + entry;
    }
    return head + py::str("(") + body + py::str(")");
}

}  // namespace bridge
