// Grouping equal values by a 64-bit key, for the counting kernels of
// array_kit's profiling areas. Plain C++ over Python object pointers.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace array_kit {

// Equality of two exact str objects, as == gives it.
inline bool text_equal(PyObject *a, PyObject *b) {
    if (a == b) return true;
    Py_ssize_t n = PyUnicode_GET_LENGTH(a);
    int kind = PyUnicode_KIND(a);
    return n == PyUnicode_GET_LENGTH(b) && kind == static_cast<int>(PyUnicode_KIND(b)) &&
           std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<size_t>(n) * static_cast<size_t>(kind)) == 0;
}

// Open addressing from a 64-bit key to a position among the distinct values;
// texts may share a key, the caller tells them apart.
class PositionTable {
public:
    PositionTable() : slots_(1024, Slot{0, -1}), mask_(1023) {}

    // The position of the value the candidate equals, or `fresh` once
    // recorded as new.
    template <class Same>
    std::int64_t find_or_add(std::uint64_t key, std::int64_t fresh, Same &&same) {
        std::uint64_t i = mix(key) & mask_;
        while (slots_[i].pos >= 0) {
            if (slots_[i].key == key && same(slots_[i].pos)) return slots_[i].pos;
            i = (i + 1) & mask_;
        }
        slots_[i] = Slot{key, fresh};
        if (++filled_ * 2 > slots_.size()) grow();
        return fresh;
    }

private:
    struct Slot {
        std::uint64_t key;
        std::int64_t pos;
    };

    static std::uint64_t mix(std::uint64_t k) {
        k ^= k >> 33;
        k *= 0xff51afd7ed558ccdULL;
        k ^= k >> 33;
        k *= 0xc4ceb9fe1a85ec53ULL;
        k ^= k >> 33;
        return k;
    }

    void grow() {
        std::vector<Slot> old(slots_.size() * 2, Slot{0, -1});
        old.swap(slots_);
        mask_ = slots_.size() - 1;
        for (const Slot &s : old) {
            if (s.pos < 0) continue;
            std::uint64_t i = mix(s.key) & mask_;
            while (slots_[i].pos >= 0) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::vector<Slot> slots_;
    std::uint64_t mask_;
    size_t filled_ = 0;
};

}  // namespace array_kit
