// The distinct objects met in one column of an object array, by address, for
// the categorical kernels of CatImputer and CatEncoder: each distinct object
// is looked at once, every further cell that holds it costs one table probe.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

#include "qv/arrays.hpp"
#include "qv/position_table.hpp"

namespace exportable {
namespace py = pybind11;

// The array holds its objects alive for the whole pass, so an address stays
// one object.
class ObjectPositions {
public:
    // The position of the cell's object among the distinct objects met so
    // far, in first-seen order; size() - 1 when it is new.
    std::int64_t operator()(PyObject *cell) {
        if (cell != last_) {
            const auto fresh = static_cast<std::int64_t>(objects_.size());
            last_at_ = seen_.find_or_add(reinterpret_cast<std::uintptr_t>(cell), fresh);
            if (last_at_ == fresh) objects_.push_back(cell);
            last_ = cell;
        }
        return last_at_;
    }
    std::int64_t size() const { return static_cast<std::int64_t>(objects_.size()); }
    const std::vector<PyObject *> &objects() const { return objects_; }

private:
    qv::PositionTable seen_{64};
    std::vector<PyObject *> objects_;
    PyObject *last_ = nullptr;
    std::int64_t last_at_ = -1;
};

// visit(i, j, cell) over a 2-D object ndarray, down each column when it is
// Fortran-ordered and along each row otherwise, so that reads follow memory;
// stops at the first visit that returns false, and then returns false.
template <class F>
bool each_object_cell(const qv::ArrayView &view, F &&visit) {
    const int flags = py::detail::array_proxy(view.array().ptr())->flags;
    const bool by_column = (flags & py::detail::npy_api::NPY_ARRAY_F_CONTIGUOUS_) &&
                           !(flags & py::detail::npy_api::NPY_ARRAY_C_CONTIGUOUS_);
    // One loop nest, so that the visit is inlined once.
    const py::ssize_t outer = view.shape(by_column ? 1 : 0), inner = view.shape(by_column ? 0 : 1);
    for (py::ssize_t o = 0; o < outer; ++o)
        for (py::ssize_t k = 0; k < inner; ++k) {
            const py::ssize_t i = by_column ? k : o, j = by_column ? o : k;
            if (!visit(i, j, view.obj2(i, j))) return false;
        }
    return true;
}

}  // namespace exportable
