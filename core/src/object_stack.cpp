#include "qv/object_stack.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "qv/arrays.hpp"
#include "qv/dtypes.hpp"
#include "qv/errors.hpp"

namespace qv {

namespace {

// Shares one object per distinct number of a column. Sharing is invisible but
// for identity: numbers are immutable and a shared one equals, hashes and
// prints as the fresh ones numpy would make. Keys are bit patterns, so -0.0
// and 0.0 stay apart; NaN is never shared (identity makes `nan in (nan,)`
// true, which fresh NaN objects are not).
class BoxCache {
public:
    BoxCache() : keys_(kSlots), objects_(kSlots, nullptr) {}
    ~BoxCache() {
        for (PyObject *o : objects_) Py_XDECREF(o);
    }

    // A new reference for the number with these bits, made by make() once.
    template <class Make>
    PyObject *get(std::uint64_t bits, Make &&make) {
        std::size_t slot = mix(bits) & (kSlots - 1);
        for (std::size_t probe = 0; probe < kProbes; ++probe, slot = (slot + 1) & (kSlots - 1)) {
            PyObject *o = objects_[slot];
            if (!o) {
                if (used_ >= kSlots / 2) break;  // full enough: box the rest afresh
                o = make();
                if (!o) return nullptr;
                Py_INCREF(o);
                objects_[slot] = o;
                keys_[slot] = bits;
                ++used_;
                return o;
            }
            if (keys_[slot] == bits) {
                Py_INCREF(o);
                return o;
            }
        }
        return make();
    }

private:
    static constexpr std::size_t kSlots = 1 << 13;
    static constexpr std::size_t kProbes = 8;
    static std::size_t mix(std::uint64_t x) {
        x ^= x >> 33;
        x *= 0xff51afd7ed558ccdULL;
        x ^= x >> 33;
        return static_cast<std::size_t>(x);
    }
    std::vector<std::uint64_t> keys_;
    std::vector<PyObject *> objects_;
    std::size_t used_ = 0;
};

template <class T>
PyObject *box(BoxCache &cache, T v) {
    if constexpr (std::is_floating_point_v<T>) {
        // numpy boxes float32 as the Python float of its exact double value.
        const double d = static_cast<double>(v);
        if (std::isnan(d)) return PyFloat_FromDouble(d);
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        return cache.get(bits, [d] { return PyFloat_FromDouble(d); });
    } else if constexpr (std::is_signed_v<T>) {
        const long long x = static_cast<long long>(v);
        return cache.get(static_cast<std::uint64_t>(x), [x] { return PyLong_FromLongLong(x); });
    } else {
        const unsigned long long x = static_cast<unsigned long long>(v);
        return cache.get(static_cast<std::uint64_t>(x), [x] { return PyLong_FromUnsignedLongLong(x); });
    }
}

// Writes the new reference into an untouched slot of np.empty(..., object) (None).
inline void put(char *slot, PyObject *value) {
    PyObject **p = reinterpret_cast<PyObject **>(slot);
    PyObject *old = *p;
    *p = value;
    Py_XDECREF(old);
}

}  // namespace

py::array stack_as_objects(py::handle X, const std::vector<py::ssize_t> &columns,
                           const std::vector<py::object> &added) {
    ArrayView source(X);
    const py::ssize_t n = source.shape(0);
    const py::ssize_t width = static_cast<py::ssize_t>(columns.size() + added.size());
    py::array out = new_object_array({n, width});
    ArrayView target(out);
    py::ssize_t at = 0;
    for (py::ssize_t j : columns) {
        for (py::ssize_t i = 0; i < n; ++i) store_object(target.ptr2(i, at), source.obj2(i, j));
        ++at;
    }
    py::object np = py::module_::import("numpy");
    for (const py::object &block : added) {
        py::array values = np.attr("asarray")(block);
        const py::dtype dt = values.dtype();
        ArrayView view(values);
        if (view.ndim() != 1 || view.shape(0) != n) raise(PyExc_ValueError, "a stacked block has another length");
        BoxCache cache;
        const bool native_order = dt.byteorder() == '=' || dt.byteorder() == '|';
        bool boxed = native_order && visit_number_dtype(dt.kind(), static_cast<long>(dt.itemsize()), [&](auto zero) {
            using T = decltype(zero);
            for (py::ssize_t i = 0; i < n; ++i) {
                PyObject *o = box<T>(cache, view.val1<T>(i));
                if (!o) throw_current();
                put(target.ptr2(i, at), o);
            }
            return true;
        });
        if (!boxed) {
            // Dates, texts, objects: numpy's own cast, as column_stack makes it.
            ArrayView objects(values.attr("astype")(np.attr("object_")));
            for (py::ssize_t i = 0; i < n; ++i) store_object(target.ptr2(i, at), objects.obj1(i));
        }
        ++at;
    }
    return out;
}

}  // namespace qv
