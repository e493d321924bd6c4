// Helpers shared by the profiling areas of array_kit.
#include "part_two.hpp"

#include "distinct_kernel.hpp"
#include "qv/arrays.hpp"
#include "qv/dtypes.hpp"

namespace array_kit {

// Exactly n items are read. Fewer raise ValueError with the count seen. One item is read past the
// n-th to detect a surplus, so an endless iterator still returns.
std::vector<py::object> unpack(py::handle obj, size_t n) {
    py::iterator it = py::iter(obj);
    std::vector<py::object> out;
    out.reserve(n);
    while (out.size() < n) {
        PyObject *item = PyIter_Next(it.ptr());
        if (!item) {
            if (PyErr_Occurred()) qv::throw_current();
            qv::raise(PyExc_ValueError, "not enough values to unpack (expected " + std::to_string(n) + ", got " +
                                            std::to_string(out.size()) + ")");
        }
        out.push_back(py::reinterpret_steal<py::object>(item));
    }
    PyObject *extra = PyIter_Next(it.ptr());
    if (extra) {
        Py_DECREF(extra);
        qv::raise(PyExc_ValueError, "too many values to unpack (expected " + std::to_string(n) + ")");
    }
    // A null from PyIter_Next means either the end or a failure, and this check tells the two
    // apart.
    if (PyErr_Occurred()) qv::throw_current();
    return out;
}

py::object column_at(py::handle X, py::ssize_t j) {
    // slice(None) is built explicitly so that X[:, j] goes through X's own __getitem__, which
    // matters for subclasses and DataFrame-like objects.
    py::object slice_all = py::reinterpret_steal<py::object>(PySlice_New(nullptr, nullptr, nullptr));
    if (!slice_all) qv::throw_current();
    return X[py::make_tuple(slice_all, py::int_(j))];
}

// This raises if obj has no shape or its first extent is not an integer.
py::ssize_t rows_of(py::handle obj) { return py::cast<py::ssize_t>(obj.attr("shape")[py::int_(0)]); }

py::object resolve_markers(const Call &c, py::handle markers) {
    // Both names are looked up at call time, so a rebinding of either global takes effect on the
    // next call.
    return c.g("setValueOrDefault")(markers, c.g("global_missing_values_reference_list"));
}

std::pair<py::object, py::object> whatis_pair(const Call &c, py::handle column, py::handle markers) {
    // numpy_whatis, as found in the globals now, must return exactly two items, or unpack raises
    // ValueError.
    std::vector<py::object> r = unpack(c.g("numpy_whatis")(column, markers), 2);
    return {r[0], r[1]};
}

bool is_plain_ndarray(py::handle h) {
    // The type is compared exactly against numpy's own array type object, so every subclass fails
    // the test.
    return Py_TYPE(h.ptr()) == py::detail::npy_api::get().PyArray_Type_;
}

bool is_plain_object_array(py::handle h) { return is_plain_ndarray(h) && qv::dtype_kind(h) == 'O'; }

namespace {
// Each field holds a strong reference that is never released, so the pointer stays valid for
// identity comparisons for the life of the process.
struct Originals {
    PyObject *isint = nullptr;
    PyObject *isfloat = nullptr;
    PyObject *counter = nullptr;
    PyObject *np_unique = nullptr;
    PyObject *np_concatenate = nullptr;
    PyObject *get_unique_values = nullptr;
    PyObject *numpy_isin = nullptr;
    PyObject *numpy_flatten_column = nullptr;
    PyObject *numpy_remove_second_dim = nullptr;
    PyObject *indicator_mask = nullptr;
    PyObject *numpy_putmask = nullptr;
    PyObject *numpy_column_float2str = nullptr;
    PyObject *zem_raise_exception = nullptr;
    PyObject *compress_string = nullptr;
};
Originals &originals() {
    static Originals o;
    return o;
}
// release() hands the reference over without a decrement, so the object is never freed.
PyObject *keep(py::object o) { return o.release().ptr(); }  // lives as long as the process
}  // namespace

void remember_originals(qv::Module &mod) {
    Originals &o = originals();
    // A second call returns early once isint is set, so the first call's objects are kept.
    if (o.isint) return;
    o.isint = keep(mod.get("isint"));
    o.isfloat = keep(mod.get("isfloat"));
    o.counter = keep(mod.get("Counter"));
    // numpy is imported by its module name rather than through the np global, so numpy.unique
    // itself is captured.
    o.np_unique = keep(py::module_::import("numpy").attr("unique"));
    o.np_concatenate = keep(py::module_::import("numpy").attr("concatenate"));
    o.get_unique_values = keep(mod.get("get_unique_values"));
    o.numpy_isin = keep(mod.get("numpy_isin"));
    o.numpy_flatten_column = keep(mod.get("numpy_flatten_column"));
    o.numpy_remove_second_dim = keep(mod.get("numpy_remove_second_dim"));
    o.indicator_mask = keep(mod.get("indicator_mask"));
    o.numpy_putmask = keep(mod.get("numpy_putmask"));
    o.numpy_column_float2str = keep(mod.get("numpy_column_float2str"));
    o.zem_raise_exception = keep(mod.get("ZEM_raise_exception"));
    o.compress_string = keep(mod.get("compress_string"));
}

// These are identity tests: a rebound name, even one wrapping the same function, compares false.
bool is_original_isint(py::handle fn) { return fn.ptr() == originals().isint; }
bool is_original_isfloat(py::handle fn) { return fn.ptr() == originals().isfloat; }
bool is_original_counter(py::handle cls) { return cls.ptr() == originals().counter; }
bool is_original_np_unique(py::handle fn) { return fn.ptr() == originals().np_unique; }
bool is_original_np_concatenate(py::handle fn) { return fn.ptr() == originals().np_concatenate; }
bool is_original_get_unique_values(py::handle fn) { return fn.ptr() == originals().get_unique_values; }
bool is_original_numpy_isin(py::handle fn) { return fn.ptr() == originals().numpy_isin; }
bool is_original_numpy_flatten_column(py::handle fn) { return fn.ptr() == originals().numpy_flatten_column; }
bool is_original_numpy_remove_second_dim(py::handle fn) { return fn.ptr() == originals().numpy_remove_second_dim; }
bool is_original_indicator_mask(py::handle fn) { return fn.ptr() == originals().indicator_mask; }
bool is_original_numpy_putmask(py::handle fn) { return fn.ptr() == originals().numpy_putmask; }
bool is_original_numpy_column_float2str(py::handle fn) { return fn.ptr() == originals().numpy_column_float2str; }
bool is_original_zem_raise_exception(py::handle fn) { return fn.ptr() == originals().zem_raise_exception; }
bool is_original_compress_string(py::handle fn) { return fn.ptr() == originals().compress_string; }

// The function returns false, leaving out untouched, for subclasses, for non-native byte order and
// for ndim outside 1 to 2. For any other kind, visit_number_dtype's answer is returned.
bool native_distinct_count(py::handle arr, std::int64_t limit, std::int64_t &out) {
    if (!is_plain_ndarray(arr)) return false;
    qv::ArrayView v(arr);
    const py::array &a = v.array();
    py::dtype dt = a.dtype();
    char order = dt.byteorder();
    // Explicit '<' or '>' must match the host. '=' (native) and '|' (byte order not applicable)
    // pass.
    if (order == '>' || order == '<') {
        bool little = order == '<';
        if (little != (PY_LITTLE_ENDIAN == 1)) return false;
    }
    if (v.ndim() < 1 || v.ndim() > 2) return false;
    // A 1-D array is counted as a single column with column stride 0. For example, shape (5,)
    // gives rows 5 and cols 1.
    std::int64_t rows = v.shape(0), cols = v.ndim() == 2 ? v.shape(1) : 1;
    std::int64_t rs = a.strides(0), cs = v.ndim() == 2 ? a.strides(1) : 0;
    const char *data = static_cast<const char *>(a.data());
    char kind = dt.kind();
    py::ssize_t size = dt.itemsize();
    auto run = [&](auto tag) {
        using T = decltype(tag);
        out = distinct::count<T>(data, rows, cols, rs, cs, limit);
        return true;
    };
    // Boolean arrays take the BoolByte tag. The other kinds and sizes are dispatched by
    // visit_number_dtype.
    if (kind == 'b') return run(distinct::BoolByte{});
    return qv::visit_number_dtype(kind, size, run);
}

}  // namespace array_kit
