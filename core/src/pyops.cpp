/*
 * Thin wrappers over the CPython C API that turn a NULL or negative error return into a C++
 * exception through throw_current, so callers get owned py::object results and plain bools. Some
 * helpers answer cheap cases without calling into Python (plain_truth, is_null_scalar), two keep a
 * value per thread in the thread-state dict, and numpy scalar types are fetched once and kept for
 * the life of the process.
 */
#include "qv/pyops.hpp"

#include <cmath>

#include "qv/errors.hpp"

namespace qv {

// Takes ownership of a new reference; NULL means the call failed and left an error set.
py::object steal(PyObject *result) {
    if (!result) throw_current();
    return py::reinterpret_steal<py::object>(result);
}

// PyObject_IsTrue gives -1 when __bool__ raises, as it does for a numpy array of several elements.
bool truthy(py::handle h) {
    int r = PyObject_IsTrue(h.ptr());
    if (r < 0) throw_current();
    return r != 0;
}

// Exact types only: True, False, None, int and float are answered directly, while subclasses,
// strings and containers give nullopt so the caller decides.
std::optional<bool> plain_truth(py::handle h) {
    PyObject *o = h.ptr();
    if (o == Py_True) return true;
    if (o == Py_False || o == Py_None) return false;
    if (PyLong_CheckExact(o) || PyFloat_CheckExact(o)) return PyObject_IsTrue(o) == 1;
    return std::nullopt;
}

// For Py_EQ identical objects count as equal, so one NaN object compared with itself is true here.
bool compare_bool(py::handle a, py::handle b, int op) {
    int r = PyObject_RichCompareBool(a.ptr(), b.ptr(), op);
    if (r < 0) throw_current();
    return r != 0;
}

bool eq(py::handle a, py::handle b) { return compare_bool(a, b, Py_EQ); }

py::object rich_compare(py::handle a, py::handle b, int op) {
    return steal(PyObject_RichCompare(a.ptr(), b.ptr(), op));
}

// Unlike compare_bool, the full comparison result is truth-tested, so a NaN against itself is
// false and an array result may raise.
bool compare_true(py::handle a, py::handle b, int op) { return truthy(rich_compare(a, b, op)); }

py::object number_op(PyObject *(*op)(PyObject *, PyObject *), py::handle a, py::handle b) {
    return steal(op(a.ptr(), b.ptr()));
}

bool contains(py::handle container, py::handle item) {
    int r = PySequence_Contains(container.ptr(), item.ptr());
    if (r < 0) throw_current();
    return r != 0;
}

bool is_instance(py::handle obj, py::handle cls) {
    int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw_current();
    return r != 0;
}

py::str str(py::handle h) {
    PyObject *s = PyObject_Str(h.ptr());
    if (!s) throw_current();
    return py::reinterpret_steal<py::str>(s);
}

py::str repr(py::handle h) {
    PyObject *s = PyObject_Repr(h.ptr());
    if (!s) throw_current();
    return py::reinterpret_steal<py::str>(s);
}

std::string to_std(py::handle text) {
    Py_ssize_t n = 0;
    // The length is taken, so embedded NUL characters survive into the std::string.
    const char *p = PyUnicode_AsUTF8AndSize(text.ptr(), &n);
    if (!p) throw_current();
    return std::string(p, static_cast<size_t>(n));
}

py::object builtin(const char *name) { return import_module("builtins").attr(name); }

py::object import_module(const char *name) { return steal(PyImport_ImportModule(name)); }

// Only AttributeError is swallowed; an error of another kind raised by a property getter
// propagates. An empty py::object marks absence.
py::object attr_or_empty(py::handle obj, const char *name) {
    if (PyObject *value = PyObject_GetAttrString(obj.ptr(), name)) return py::reinterpret_steal<py::object>(value);
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw_current();
    PyErr_Clear();
    return py::object();
}

bool has_attr(py::handle obj, const char *name) { return static_cast<bool>(attr_or_empty(obj, name)); }

py::object getitem(py::handle obj, py::handle key) {
    PyObject *r = PyObject_GetItem(obj.ptr(), key.ptr());
    if (!r) throw_current();
    return py::reinterpret_steal<py::object>(r);
}

py::object getitem(py::handle obj, py::ssize_t i) { return getitem(obj, py::int_(i)); }

py::object full_slice() {
    PyObject *s = PySlice_New(nullptr, nullptr, nullptr);
    if (!s) throw_current();
    return py::reinterpret_steal<py::object>(s);
}

// Negative lengths clamp to 0 as range does; with a null exception argument, overflow clips rather
// than raises, so 2**70 gives PY_SSIZE_T_MAX.
py::ssize_t range_length(py::handle n) {
    py::object index = steal(PyNumber_Index(n.ptr()));
    const Py_ssize_t length = PyNumber_AsSsize_t(index.ptr(), nullptr);
    return length < 0 ? 0 : length;
}

// A non-index gets list's own TypeError text; overflow raises IndexError. Negative indices come
// back unchanged.
py::ssize_t list_index(py::handle i) {
    if (!PyIndex_Check(i.ptr())) {
        PyErr_Format(PyExc_TypeError, "list indices must be integers or slices, not %.200s", Py_TYPE(i.ptr())->tp_name);
        throw_current();
    }
    const Py_ssize_t index = PyNumber_AsSsize_t(i.ptr(), PyExc_IndexError);
    if (index == -1 && PyErr_Occurred()) throw_current();
    return index;
}

bool is_plain_scalar(PyObject *o) {
    // Exact checks exclude subclasses, so a numpy float64, a float subclass, is not plain.
    return o == Py_None || PyBool_Check(o) || PyLong_CheckExact(o) || PyFloat_CheckExact(o) || PyUnicode_CheckExact(o);
}

bool is_float_nan(py::handle h) { return PyFloat_Check(h.ptr()) && std::isnan(PyFloat_AS_DOUBLE(h.ptr())); }

// Consumes result. On failure, an error of kind or other_kind is cleared and reported as false;
// any other error is raised.
bool conversion_succeeded(PyObject *result, PyObject *kind, PyObject *other_kind) {
    if (result) {
        Py_DECREF(result);
        return true;
    }
    if (!PyErr_ExceptionMatches(kind) && !(other_kind && PyErr_ExceptionMatches(other_kind))) throw_current();
    PyErr_Clear();
    return false;
}

// Plain scalars skip pandas: float('nan') is null, 0.0 is not, and ints, strings and bools never
// are.
bool is_null_scalar(py::handle h) {
    PyObject *o = h.ptr();
    if (o == Py_None) return true;
    if (PyFloat_CheckExact(o)) return std::isnan(PyFloat_AS_DOUBLE(o));
    if (PyLong_CheckExact(o) || PyUnicode_CheckExact(o) || PyBool_Check(o)) return false;
    // numpy and pandas stay imported for the life of the process, so their
    // functions are held in process-lifetime statics on purpose (never released).
    static PyObject *isna = py::object(qv::import_module("pandas").attr("isna")).release().ptr();
    PyObject *r = PyObject_CallOneArg(isna, o);
    if (!r) throw_current();
    py::object res = py::reinterpret_steal<py::object>(r);
    if (PyBool_Check(r)) return r == Py_True;
    // numpy's bool scalar for scalars; an array answer (a container) is not a null.
    if (Py_TYPE(r) == numpy_scalar_types().bool_) return truthy(res);
    return false;
}

void put_in_thread_slot(const char *key, py::handle value) {
    PyObject *dict = PyThreadState_GetDict();
    if (!dict) raise(PyExc_RuntimeError, "no thread state");
    if (PyDict_SetItemString(dict, key, value.ptr()) < 0) throw_current();
}

py::object take_from_thread_slot(const char *key) {
    PyObject *dict = PyThreadState_GetDict();
    if (!dict) raise(PyExc_RuntimeError, "no thread state");
    // The value is borrowed; it is taken as an owned reference before the delete, which could
    // otherwise free it.
    PyObject *found = PyDict_GetItemString(dict, key);
    if (!found) return py::none();
    py::object value = py::reinterpret_borrow<py::object>(found);
    // Taking removes the entry, so each put is read at most once; a missing key gives None.
    if (PyDict_DelItemString(dict, key) < 0) throw_current();
    return value;
}

const NumpyScalarTypes &numpy_scalar_types() {
    // Built once on first use; the type references are released from their owners and kept for the
    // process's life.
    static const NumpyScalarTypes types = [] {
        py::object np = qv::import_module("numpy");
        auto held = [&](const char *name) {
            return reinterpret_cast<PyTypeObject *>(py::object(np.attr(name)).release().ptr());
        };
        return NumpyScalarTypes{held("float64"), held("int64"), held("bool_")};
    }();
    return types;
}

}  // namespace qv
