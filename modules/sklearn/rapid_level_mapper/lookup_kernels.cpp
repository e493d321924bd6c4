// Native passes over object columns: set membership and table lookup, one
// C-level operation per entry.
//
// Why they equal the interpreter's steps: for entries (and set members or
// table keys) of the exact types str, int, float, bool and None, hashing and
// equality are built-in, run no Python code and cannot fail, so each `v in s`
// and `table[v]` below is the very operation the interpreter performs, with
// no side effect that the order or number of calls could reveal. Any other
// type ends the pass before it has changed anything.
//
// An entry whose object was met before in the same pass gets the answer given
// to that object (PointerCache): nothing runs between the two, so the object,
// the set and the table are unchanged and the operation would answer alike.
#include <cstdint>

#include "pointer_cache.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "rapid_level_mapper.hpp"

namespace rapid_level_mapper {

namespace { namespace QV_FILE_NS {

bool plain_scalar(PyObject *o) {
    return o == Py_None || PyUnicode_CheckExact(o) || PyLong_CheckExact(o) || PyFloat_CheckExact(o) ||
           PyBool_Check(o);
}

bool all_plain(py::handle iterable_of_objects) {
    for (py::handle item : iterable_of_objects)
        if (!plain_scalar(item.ptr())) return false;
    return true;
}

// A one-dimensional object array, or nothing.
std::optional<qv::ArrayView> object_column(py::handle values) {
    if (!qv::is_object_array(values)) return std::nullopt;
    qv::ArrayView view(values);
    if (view.ndim() != 1) return std::nullopt;
    return view;
}

}}  // namespace

// Both kernels make the array that np.array makes of the list the general
// path builds.
const qv::BoundNames kPlainLookupNames{"np.array"};

std::optional<Membership> membership_of_plain(const Call &c, py::handle values, py::handle uniques_set) {
    using namespace QV_FILE_NS;
    if (!PyAnySet_CheckExact(uniques_set.ptr()) || !kPlainLookupNames.intact(c)) return std::nullopt;
    auto view = object_column(values);
    if (!view || !all_plain(uniques_set)) return std::nullopt;
    const py::ssize_t n = view->shape(0);
    py::array_t<bool> mask(n);
    bool *dst = mask.mutable_data();
    bool all_members = true;
    PointerCache<bool> known;
    // Objects not met before, in order of first appearance.
    std::vector<PyObject *> first_seen;
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *v = view->obj1(i);
        if (const bool *member = known.find(v)) {
            dst[i] = *member;
            all_members &= *member;
            continue;
        }
        if (!plain_scalar(v)) return std::nullopt;
        int r = PySet_Contains(uniques_set.ptr(), v);
        if (r < 0) qv::throw_current();
        dst[i] = r != 0;
        all_members &= dst[i];
        known.remember(v, dst[i]);
        first_seen.push_back(v);
    }
    Membership result{mask, all_members, py::object()};
    if (!all_members) {
        // set(values) adds the entries in order and an entry equal to a
        // member changes nothing: the skipped entries are repeats of objects
        // already added, so this is the same set, in the same layout.
        PyObject *values_set = PySet_New(nullptr);
        if (!values_set) qv::throw_current();
        result.values_set = py::reinterpret_steal<py::object>(values_set);
        for (PyObject *v : first_seen)
            if (PySet_Add(values_set, v) < 0) qv::throw_current();
    }
    return result;
}

std::optional<py::array> lookup_codes_of_plain(const Call &c, py::handle values, py::handle table) {
    using namespace QV_FILE_NS;
    if (!PyDict_CheckExact(table.ptr()) || !kPlainLookupNames.intact(c)) return std::nullopt;
    auto view = object_column(values);
    // numpy makes float64 of an empty list: the interpreter's route says so.
    if (!view || view->shape(0) == 0) return std::nullopt;
    if (!all_plain(table)) return std::nullopt;
    const py::ssize_t n = view->shape(0);
    // numpy's array of Python ints that all fit in 64 bits is int64.
    py::array_t<std::int64_t> codes(n);
    std::int64_t *dst = codes.mutable_data();
    PointerCache<std::int64_t> known;
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *v = view->obj1(i);
        if (const std::int64_t *code = known.find(v)) {
            dst[i] = *code;
            continue;
        }
        if (!plain_scalar(v)) return std::nullopt;
        PyObject *code = PyDict_GetItemWithError(table.ptr(), v);
        if (!code) {
            if (PyErr_Occurred()) qv::throw_current();
            // The lookup's own KeyError, as `table[v]` raises it.
            PyObject *again = PyObject_GetItem(table.ptr(), v);
            if (!again) qv::throw_current();
            Py_DECREF(again);
            return std::nullopt;
        }
        if (!PyLong_CheckExact(code)) return std::nullopt;
        int overflow = 0;
        const long long k = PyLong_AsLongLongAndOverflow(code, &overflow);
        if (overflow) return std::nullopt;
        dst[i] = static_cast<std::int64_t>(k);
        known.remember(v, dst[i]);
    }
    return codes;
}

}  // namespace rapid_level_mapper
