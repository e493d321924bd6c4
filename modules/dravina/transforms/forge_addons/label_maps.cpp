// StringLabeler's label maps: first-occurrence codes of a column's values and
// the per-row lookup of those codes. Keys are compared by the interpreter's
// dict (hash and equality of the values themselves); only the iteration and
// the output buffer are native.
#include <climits>
#include <cstdint>
#include <optional>

#include "addons.hpp"
#include "qv/arrays.hpp"
#include "qv/position_table.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

// d.setdefault(v, code) inserts exactly when `v in d` is false, with one hash
// and probe instead of two: the map equals that of `if v not in d: d[v] = n`.
class FirstCodes {
public:
    void add(PyObject *value) {
        if (!next_) next_ = py::int_(count_);
        PyObject *got = PyDict_SetDefault(map_.ptr(), value, next_.ptr());
        if (!got) qv::throw_current();
        if (got == next_.ptr()) {
            ++count_;
            next_ = py::object();
        }
    }
    py::dict result() { return map_; }

private:
    py::dict map_;
    py::object next_;
    Py_ssize_t count_ = 0;
};

}}  // namespace

std::optional<py::dict> exact_str_label_map(py::handle column) {
    using namespace QV_FILE_NS;
    if (!qv::is_object_array(column)) return std::nullopt;
    qv::ArrayView view(column);
    if (view.ndim() != 1 || view.size() == 0) return std::nullopt;
    for (py::ssize_t i = 0; i < view.size(); ++i)
        if (!PyUnicode_CheckExact(view.obj1(i))) return std::nullopt;
    // An object met before is a key already: only new addresses reach the dict.
    FirstCodes codes;
    qv::PositionTable seen(64);
    for (py::ssize_t i = 0; i < view.size(); ++i) {
        PyObject *value = view.obj1(i);
        auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value));
        if (seen.find_or_add(address, static_cast<std::int64_t>(i)) != i) continue;
        codes.add(value);
    }
    return codes.result();
}

py::object get_label_map(Call &c) {
    using namespace QV_FILE_NS;
    py::handle dfc = c.arg("dfc");
    FirstCodes codes;
    // Iterating a 1-D object array yields the stored objects themselves, so
    // reading the slots visits the same values in the same order.
    if (qv::is_object_array(dfc)) {
        qv::ArrayView view(dfc);
        if (view.ndim() == 1) {
            // The dict runs the value's __hash__ and __eq__, which may store
            // into its slot: each value is held while it is added.
            for (py::ssize_t i = 0; i < view.size(); ++i) {
                const py::object value = py::reinterpret_borrow<py::object>(view.obj1(i));
                codes.add(value.ptr());
            }
            return codes.result();
        }
    }
    PyObject *it = PyObject_GetIter(dfc.ptr());
    if (!it) qv::throw_current();
    py::object iter = py::reinterpret_steal<py::object>(it);
    while (PyObject *value = PyIter_Next(it)) {
        py::object held = py::reinterpret_steal<py::object>(value);
        codes.add(value);
    }
    if (PyErr_Occurred()) qv::throw_current();
    return codes.result();
}

namespace { namespace QV_FILE_NS {

// label_map[v] if v in label_map else -1. For an exact dict one lookup
// answers both: a missing key is the only way to get no value.
py::object code_of(py::handle label_map, PyObject *value) {
    if (PyDict_CheckExact(label_map.ptr())) {
        PyObject *code = PyDict_GetItemWithError(label_map.ptr(), value);
        if (code) return py::reinterpret_borrow<py::object>(code);
        if (PyErr_Occurred()) qv::throw_current();
        return py::int_(-1);
    }
    int has = PySequence_Contains(label_map.ptr(), value);
    if (has < 0) qv::throw_current();
    if (!has) return py::int_(-1);
    return qv::getitem(label_map, value);
}

std::optional<long long> as_int64(PyObject *code) {
    if (!PyLong_CheckExact(code)) return std::nullopt;
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(code, &overflow);
    if (overflow) return std::nullopt;
    if (v == -1 && PyErr_Occurred()) qv::throw_current();
    return v;
}

// np.vectorize(lookup)(column) of a non-empty exact object array, as numpy
// computes it: one lookup per element in C order, the output type taken from
// the first result (a Python int gives numpy's int64) and every result
// converted to it. Codes that are plain ints in int64 range are written
// straight to the int64 output; any other result switches to collecting
// objects and lets numpy do the conversion, as vectorize does.
py::object labels_of_object_array(Call &c, py::handle column, py::handle label_map) {
    qv::ArrayView view(column);
    std::vector<py::ssize_t> shape(view.ndim());
    for (size_t a = 0; a < shape.size(); ++a) shape[a] = view.shape(a);
    py::array_t<long long> out(shape);
    long long *codes = out.mutable_data();
    py::object objects;  // set once a result is not a plain int64 code
    PyObject **slots = nullptr;
    py::ssize_t k = 0;
    view.for_each_ptr([&](char *p) {
        // Held: the lookup runs the value's __hash__ and __eq__.
        const py::object value = py::reinterpret_borrow<py::object>(qv::ArrayView::object_at(p));
        py::object code = code_of(label_map, value.ptr());
        if (!objects) {
            if (auto v = as_int64(code.ptr())) {
                codes[k++] = *v;
                return;
            }
            objects = qv::new_object_array(shape);
            slots = reinterpret_cast<PyObject **>(py::array(objects).mutable_data());
            for (py::ssize_t j = 0; j < k; ++j) qv::store_object(reinterpret_cast<char *>(slots + j), py::int_(codes[j]).ptr());
        }
        qv::store_object(reinterpret_cast<char *>(slots + k++), code.ptr());
    });
    if (!objects) return std::move(out);
    py::object np = c.g("np");
    py::object first = objects.attr("flat")[py::int_(0)];
    py::object otype = np.attr("asarray")(first).attr("dtype").attr("char");
    return np.attr("asanyarray")(objects, py::arg("dtype") = otype);
}

// The same for a 1-D column of exact str and an exact dict whose keys are all
// exact str and whose codes are all plain ints in int64 range. Looking an
// exact str up in such a dict compares exact strs only, so it runs no Python
// code and answers alike for the same object every time: each distinct object
// of the column is looked up once and its code reused by address. nullopt for
// any other input, before anything is done.
std::optional<py::object> labels_by_address(py::handle column, py::handle label_map) {
    if (!PyDict_CheckExact(label_map.ptr())) return std::nullopt;
    PyObject *key, *code;
    Py_ssize_t pos = 0;
    while (PyDict_Next(label_map.ptr(), &pos, &key, &code))
        if (!PyUnicode_CheckExact(key) || !as_int64(code)) return std::nullopt;
    qv::ArrayView view(column);
    if (view.ndim() != 1) return std::nullopt;
    const py::ssize_t n = view.size();
    for (py::ssize_t i = 0; i < n; ++i)
        if (!PyUnicode_CheckExact(view.obj1(i))) return std::nullopt;
    py::array_t<long long> out(n);
    long long *codes = out.mutable_data();
    qv::PositionTable seen(64);
    std::vector<long long> known;
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *value = view.obj1(i);
        auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value));
        std::int64_t at = seen.find(address);
        if (at < 0) {
            PyObject *found = PyDict_GetItemWithError(label_map.ptr(), value);
            if (!found && PyErr_Occurred()) qv::throw_current();
            known.push_back(found ? *as_int64(found) : -1);
            at = seen.find_or_add(address, static_cast<std::int64_t>(known.size() - 1));
        }
        codes[i] = known[static_cast<size_t>(at)];
    }
    return std::move(out);
}

// The lookup as a callable, for numpy's own vectorize on other inputs.
py::object lookup_function(const Call &c, py::handle label_map) {
    qv::FunctionSpec spec;
    spec.name = "label_of";
    spec.qualname = "StringLabeler.get_labels.<locals>.label_of";
    spec.module = qv::to_std(c.globals()["__name__"]);
    spec.params = {"value"};
    py::object map = py::reinterpret_borrow<py::object>(label_map);
    spec.impl = [map](Call &inner) { return code_of(map, inner.arg("value").ptr()); };
    spec.globals = c.globals();
    return qv::make_function(std::move(spec));
}

}}  // namespace

py::object get_labels(Call &c) {
    using namespace QV_FILE_NS;
    py::handle column = c.arg("column"), label_map = c.arg("label_map");
    if (qv::is_object_array(column)) {
        qv::ArrayView view(column);
        if (view.ndim() >= 1 && view.size() > 0) {
            if (auto codes = labels_by_address(column, label_map)) return *codes;
            return labels_of_object_array(c, column, label_map);
        }
    }
    // Other inputs (numeric or text dtypes, lists, empty columns) keep every
    // detail of numpy's vectorize, its size-0 error included.
    return c.g("np").attr("vectorize")(lookup_function(c, label_map))(column);
}

}  // namespace addons
