// Element access to numpy buffers: object arrays as PyObject* slots and
// numeric arrays as typed values, any strides, with the GIL held throughout.
#pragma once

#include <pybind11/numpy.h>

#include <cstring>
#include <vector>

#include "qv/dtypes.hpp"
#include "qv/errors.hpp"

namespace qv {
namespace py = pybind11;

// Any ndarray, subclasses included (isinstance): for steps that treat every
// array alike, never as the gate of a buffer fast path.
bool is_ndarray(py::handle h);
// Exactly numpy.ndarray: subclasses (masked arrays, matrices) index, sort and
// compare by their own rules, so buffer fast paths leave them to Python.
bool is_exact_ndarray(py::handle h);
// Exactly numpy.ndarray of object dtype: the gate of the object-slot fast paths.
bool is_object_array(py::handle h);
// The dtype's values are stored in this machine's byte order.
inline bool native_byte_order(const py::dtype &dt) { return native_byte_order(dt.byteorder()); }
// A numpy dtype stored in this machine's byte order (dtype.isnative); false
// for any other object, such as a pandas extension dtype.
bool is_native_dtype(py::handle dtype);
// A numpy floating dtype of this many bytes, in either byte order: comparing
// with a name (dtype == "float32") misses the same type stored big-endian.
bool is_float_dtype(py::handle dtype, py::ssize_t itemsize);
// The same numpy dtype in this machine's byte order (anything else as it is):
// str() of a big-endian int64 is ">i8", so a check by name needs this first.
py::object in_native_order(py::handle dtype);
// dtype.kind of an ndarray ('O', 'f', 'i', 'u', 'b', 'U', 'S', 'M', ...).
char dtype_kind(py::handle arr);

// A strided view over the elements of an ndarray (any dtype); the array is
// kept alive by the view. Indexing is in elements, row-major over the shape.
class ArrayView {
public:
    explicit ArrayView(py::handle arr);

    py::ssize_t ndim() const { return static_cast<py::ssize_t>(shape_.size()); }
    py::ssize_t shape(size_t axis) const { return shape_[axis]; }
    py::ssize_t size() const { return size_; }
    const py::array &array() const { return array_; }

    char *ptr1(py::ssize_t i) const { return data_ + i * strides_[0]; }
    char *ptr2(py::ssize_t i, py::ssize_t j) const { return data_ + i * strides_[0] + j * strides_[1]; }

    // The one way to read an element from a numpy buffer. numpy allows
    // unaligned buffers (a field of a packed record, frombuffer at an odd
    // offset, a Series on either), where a cast pointer read is undefined;
    // memcpy is defined for any address and compiles to the same single load.
    template <class T>
    static T value_at(const char *p) {
        T v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    // An object slot, borrowed.
    static PyObject *object_at(const char *p) { return value_at<PyObject *>(p); }

    // Object slots (object dtype only). Borrowed references: hold one (an
    // owning handle) before code that can call back into Python (hash, eq,
    // str, float, bool, index, dict and set operations), since that code may
    // store into the slot and free the object.
    PyObject *obj1(py::ssize_t i) const { return object_at(ptr1(i)); }
    PyObject *obj2(py::ssize_t i, py::ssize_t j) const { return object_at(ptr2(i, j)); }

    template <class T>
    T val1(py::ssize_t i) const { return value_at<T>(ptr1(i)); }
    template <class T>
    T val2(py::ssize_t i, py::ssize_t j) const { return value_at<T>(ptr2(i, j)); }

    // Visit every element in row-major order with its byte pointer.
    template <class F>
    void for_each_ptr(F &&f) const {
        if (size_ == 0) return;
        std::vector<py::ssize_t> idx(shape_.size(), 0);
        for (py::ssize_t n = 0; n < size_; ++n) {
            char *p = data_;
            for (size_t a = 0; a < shape_.size(); ++a) p += idx[a] * strides_[a];
            f(p);
            for (size_t a = shape_.size(); a-- > 0;) {
                if (++idx[a] < shape_[a]) break;
                idx[a] = 0;
            }
        }
    }

private:
    py::array array_;
    char *data_;
    std::vector<py::ssize_t> shape_, strides_;
    py::ssize_t size_;
};

// np.empty(shape, dtype=object): every slot holds None.
py::array new_object_array(const std::vector<py::ssize_t> &shape);
// Store a new reference into an object slot (aligned or not), releasing the old one.
inline void store_object(char *slot, PyObject *value) {
    Py_INCREF(value);
    PyObject *old = ArrayView::object_at(slot);
    std::memcpy(slot, &value, sizeof value);
    Py_XDECREF(old);
}
// The same for a new reference handed over by a C API call; nullptr raises
// the error that call set.
inline void store_new_object(char *slot, PyObject *value) {
    if (!value) throw_current();
    store_object(slot, value);
    Py_DECREF(value);
}

}  // namespace qv
