/*
 * Small numpy helpers: array and dtype tests, byte-order normalisation, a view of an array's
 * shape, strides and data pointer, and new empty object arrays.
 */
#include "qv/arrays.hpp"

#include "qv/errors.hpp"
#include "qv/pyops.hpp"

namespace qv {

bool is_ndarray(py::handle h) { return py::isinstance<py::array>(h); }

// Exact type comparison, so ndarray subclasses answer false here, unlike is_ndarray.
bool is_exact_ndarray(py::handle h) { return Py_TYPE(h.ptr()) == py::detail::npy_api::get().PyArray_Type_; }

bool is_object_array(py::handle h) { return is_exact_ndarray(h) && dtype_kind(h) == 'O'; }

// itemsize is in bytes, so is_float_dtype(dt, 8) holds for float64 only.
bool is_float_dtype(py::handle dtype, py::ssize_t itemsize) {
    if (!py::isinstance<py::dtype>(dtype)) return false;
    auto dt = py::reinterpret_borrow<py::dtype>(dtype);
    return dt.kind() == 'f' && dt.itemsize() == itemsize;
}

bool is_native_dtype(py::handle dtype) {
    return py::isinstance<py::dtype>(dtype) && native_byte_order(py::reinterpret_borrow<py::dtype>(dtype));
}

// Non-dtypes and native dtypes come back as they are; others come back as a copy in native order
// ('=').
py::object in_native_order(py::handle dtype) {
    if (!py::isinstance<py::dtype>(dtype) || native_byte_order(py::reinterpret_borrow<py::dtype>(dtype)))
        return py::reinterpret_borrow<py::object>(dtype);
    return dtype.attr("newbyteorder")("=");
}

char dtype_kind(py::handle arr) { return py::reinterpret_borrow<py::array>(arr).dtype().kind(); }

ArrayView::ArrayView(py::handle arr) {
    if (!is_ndarray(arr)) raise(PyExc_TypeError, "expected a numpy array");
    array_ = py::reinterpret_borrow<py::array>(arr);
    data_ = static_cast<char *>(const_cast<void *>(array_.data()));
    // size_ is the product of the shape: 1 for a 0-d array and 0 when any axis is empty.
    size_ = 1;
    for (py::ssize_t a = 0; a < array_.ndim(); ++a) {
        shape_.push_back(array_.shape(a));
        strides_.push_back(array_.strides(a));
        size_ *= array_.shape(a);
    }
}

py::array new_object_array(const std::vector<py::ssize_t> &shape) {
    py::tuple t(shape.size());
    for (size_t i = 0; i < shape.size(); ++i) t[i] = py::int_(shape[i]);
    py::object np = qv::import_module("numpy");
    // np.empty with object dtype fills every slot with None.
    return np.attr("empty")(t, py::arg("dtype") = np.attr("object_"));
}

}  // namespace qv
