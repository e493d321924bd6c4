// The one-line text form of engine transformers.
#include "bridge.hpp"

namespace bridge {
namespace {

// for k, v in ...: with the interpreter's unpacking errors.
std::pair<py::object, py::object> unpack_pair(py::handle item) {
    PyObject *o = item.ptr();
    if (PyTuple_CheckExact(o) && PyTuple_GET_SIZE(o) == 2)
        return {py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(o, 0)),
                py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(o, 1))};
    PyObject *it = PyObject_GetIter(o);
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) qv::throw_current();
        PyErr_Clear();
        qv::raise(PyExc_TypeError, std::string("cannot unpack non-iterable ") + Py_TYPE(o)->tp_name + " object");
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    py::object got[2];
    for (int i = 0; i < 2; ++i) {
        PyObject *x = PyIter_Next(it);
        if (!x) {
            if (PyErr_Occurred()) qv::throw_current();
            qv::raise(PyExc_ValueError,
                      "not enough values to unpack (expected 2, got " + std::to_string(i) + ")");
        }
        got[i] = py::reinterpret_steal<py::object>(x);
    }
    PyObject *extra = PyIter_Next(it);
    if (extra) {
        Py_DECREF(extra);
        qv::raise(PyExc_ValueError, "too many values to unpack (expected 2)");
    }
    if (PyErr_Occurred()) qv::throw_current();
    return {got[0], got[1]};
}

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

}  // namespace

py::object repr(Call &c) { return c.g("DravinaTransformer").attr("_get_repr")(c.self()); }

py::object get_repr(Call &c) {
    py::handle instance = c.arg("instance");
    py::object head = quoted_element_1(instance.attr("__class__"));
    py::object body = py::str("");
    py::str empty(""), comma(", "), quote("'");
    for (py::handle item : instance.attr("get_params")().attr("items")()) {
        auto kv = unpack_pair(item);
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
