// Python semantics by asking the interpreter, so results match it exactly.
#pragma once

#include "qv/py.hpp"

#include <optional>
#include <string>

namespace qv {
namespace py = pybind11;

// The new reference a C API call returned, or its error raised.
py::object steal(PyObject *result);
bool truthy(py::handle h);                    // bool(h)
// bool(h) when that runs no Python code (None, bool, exact int or float);
// nullopt for any other object.
std::optional<bool> plain_truth(py::handle h);
bool eq(py::handle a, py::handle b);          // a == b, as a truth value
// The truth value of `a <op> b` as the interpreter's containers compare: for
// == and != an object is first equal to itself.
bool compare_bool(py::handle a, py::handle b, int op);
// `a <op> b` (op one of Py_LT .. Py_GE): whatever the comparison returns, so
// an array answers element-wise.
py::object rich_compare(py::handle a, py::handle b, int op);
// The truth value of `a <op> b`, with no identity shortcut (a NaN is not
// equal to itself here, unlike in eq).
bool compare_true(py::handle a, py::handle b, int op);
// A binary number operation such as PyNumber_Add(a, b), its error raised.
py::object number_op(PyObject *(*op)(PyObject *, PyObject *), py::handle a, py::handle b);
bool contains(py::handle container, py::handle item);  // item in container
bool is_instance(py::handle obj, py::handle cls);
py::str str(py::handle h);                    // str(h)
py::str repr(py::handle h);                   // repr(h)
std::string to_std(py::handle text);          // a str object as UTF-8
py::object builtin(const char *name);         // builtins.<name>
py::object import_module(const char *name);  // the module <name> (a dotted name: its leaf)
// getattr(obj, name), or an empty object when it raises AttributeError (any
// other error propagates).
py::object attr_or_empty(py::handle obj, const char *name);
bool has_attr(py::handle obj, const char *name);  // hasattr(obj, name), on the same terms
py::object getitem(py::handle obj, py::handle key);  // obj[key]
py::object getitem(py::handle obj, py::ssize_t i);   // obj[i], through __getitem__ with an int
py::object full_slice();                      // slice(None), the `:` of X[:, j]
// len(range(n)): n read through __index__ (the interpreter's TypeError
// otherwise); a length past py::ssize_t is cut to its largest value, which a
// loop over it never reaches.
py::ssize_t range_length(py::handle n);
// An index as a list reads it: through __index__ (IndexError when it does
// not fit a py::ssize_t), or the list's TypeError for any other object.
py::ssize_t list_index(py::handle i);
// None, a bool, or an exact int, float or str: values whose hashing,
// comparison and str() run no Python code.
bool is_plain_scalar(PyObject *o);
bool is_float_nan(py::handle h);              // a float (or subclass) holding NaN
// Outcome of a conversion call such as int() or float() whose failure means
// "not a number": true when `result` is an object (released here), false when
// the call raised `kind` or `other_kind` (cleared); other errors propagate.
bool conversion_succeeded(PyObject *result, PyObject *kind, PyObject *other_kind = nullptr);
// pandas.isnull's answer for one scalar; native for None, float, int, str and
// bool, the interpreter (pandas) for everything else.
bool is_null_scalar(py::handle h);
// A value one call passes to the next in this thread (across modules too),
// under `key`, in the thread's dict for extension state (cleared with the
// thread); taking removes it and gives None when there is none.
void put_in_thread_slot(const char *key, py::handle value);
py::object take_from_thread_slot(const char *key);
// The slot in which FloatStr2Float's one pass names the column it hands to
// numpy_floatstr2float: that call then stops, before any Python code, where
// it would meet a cell or marker that is not plain, and returns None.
inline constexpr const char *kFloatStrUntilUserCodeSlot = "quarvel_libs.floatstr2float.until_user_code";
// numpy's scalar types that fast paths test for exactly. numpy stays imported
// for the life of the process, so they are held, never released, from the
// first call on.
struct NumpyScalarTypes {
    PyTypeObject *float64, *int64, *bool_;
};
const NumpyScalarTypes &numpy_scalar_types();

}  // namespace qv
