/*
 * Argument checks that raise the interpreter's own error texts: a check that accepts None or the
 * exact type, and n-item unpacking that fails as `a, b = obj` does.
 */
#include "qv/arg_checks.hpp"

#include <string>

#include "qv/errors.hpp"

namespace qv {

void check_argument_type(py::handle value, const char *name, PyTypeObject *expected) {
    // Subclasses of expected fail, and None always passes.
    if (value.is_none() || Py_TYPE(value.ptr()) == expected) return;
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name,
                 expected->tp_name, Py_TYPE(value.ptr())->tp_name);
    throw_current();
}

std::vector<py::object> unpack(py::handle obj, size_t n) {
    PyObject *o = obj.ptr();
    std::vector<py::object> items;
    items.reserve(n);
    // An exact tuple of length n is read directly; anything else, including a tuple of another
    // length, is iterated so the error texts match.
    if (PyTuple_CheckExact(o) && static_cast<size_t>(PyTuple_GET_SIZE(o)) == n) {
        for (size_t i = 0; i < n; ++i) items.push_back(py::reinterpret_borrow<py::object>(PyTuple_GET_ITEM(o, i)));
        return items;
    }
    PyObject *it = PyObject_GetIter(o);
    if (!it) {
        // Only iter()'s TypeError becomes the unpacking message; other errors propagate.
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw_current();
        PyErr_Clear();
        raise(PyExc_TypeError, std::string("cannot unpack non-iterable ") + Py_TYPE(o)->tp_name + " object");
    }
    py::object iter = py::reinterpret_steal<py::object>(it);
    while (items.size() < n) {
        PyObject *item = PyIter_Next(it);
        if (!item) {
            if (PyErr_Occurred()) throw_current();
            raise(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(n) + ", got " +
                                        std::to_string(items.size()) + ")");
        }
        items.push_back(py::reinterpret_steal<py::object>(item));
    }
    // One extra item is pulled to detect surplus, so an endless iterator still stops here; for
    // example, n=2 and (1, 2, 3) raise the too-many message.
    if (PyObject *extra = PyIter_Next(it)) {
        Py_DECREF(extra);
        raise(PyExc_ValueError, "too many values to unpack (expected " + std::to_string(n) + ")");
    }
    if (PyErr_Occurred()) throw_current();
    return items;
}

std::pair<py::object, py::object> unpack_pair(py::handle item) {
    std::vector<py::object> two = unpack(item, 2);
    return {std::move(two[0]), std::move(two[1])};
}

}  // namespace qv
