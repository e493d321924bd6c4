// The distinct objects met in one column of an object array, by address, for
// the categorical kernels of CatImputer and CatEncoder: each distinct object
// is looked at once, every further cell that holds it costs one table probe.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv/arrays.hpp"

namespace exportable {
namespace py = pybind11;

// The array holds its objects alive for the whole pass, so an address stays
// one object. Addresses are distinct keys that need only spreading, so the
// table probes by a multiplicative hash rather than the mixing of
// qv::PositionTable, which is made for hashes that may collide.
class ObjectPositions {
public:
    // The position of the cell's object among the distinct objects met so
    // far, in first-seen order; size() - 1 when it is new.
    std::int64_t operator()(PyObject *cell) {
        const auto address = reinterpret_cast<std::uintptr_t>(cell);
        for (std::size_t i = slot_of(address);; i = (i + 1) & mask_) {
            const Slot &slot = slots_[i];
            if (slot.address == address) return slot.at;
            if (!slot.address) return add(i, cell);
        }
    }
    std::int64_t size() const { return static_cast<std::int64_t>(objects_.size()); }
    const std::vector<PyObject *> &objects() const { return objects_; }

private:
    struct Slot {
        std::uintptr_t address = 0;
        std::int64_t at = -1;
    };

    std::size_t slot_of(std::uintptr_t address) const {
        return static_cast<std::size_t>((std::uint64_t(address) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    std::int64_t add(std::size_t i, PyObject *cell) {
        const auto at = static_cast<std::int64_t>(objects_.size());
        slots_[i] = Slot{reinterpret_cast<std::uintptr_t>(cell), at};
        objects_.push_back(cell);
        if (objects_.size() * 2 > slots_.size()) grow();
        return at;
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        --shift_;
        for (const Slot &s : old) {
            if (!s.address) continue;
            std::size_t i = slot_of(s.address);
            while (slots_[i].address) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_ = std::vector<Slot>(64);
    std::size_t mask_ = 63;
    int shift_ = 64 - 6;
    std::vector<PyObject *> objects_;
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
