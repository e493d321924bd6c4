// A small open-addressing map from object addresses to what a pass already
// learned of that object. Data columns repeat a few objects many times; their
// addresses answer without touching the objects. Full at half load: further
// objects are simply not remembered.
#pragma once

#include <Python.h>

#include <cstdint>
#include <vector>

namespace rapid_level_mapper {

template <class Value>
class PointerCache {
public:
    explicit PointerCache(int bits = 16)
        : shift_(64 - bits), mask_((std::size_t(1) << bits) - 1), slots_(mask_ + 1) {}

    const Value *find(PyObject *key) const {
        for (std::size_t i = index(key);; i = (i + 1) & mask_) {
            const Slot &s = slots_[i];
            if (s.key == key) return &s.value;
            if (!s.key) return nullptr;
        }
    }

    void remember(PyObject *key, Value value) {
        if (2 * (used_ + 1) > slots_.size()) return;
        for (std::size_t i = index(key);; i = (i + 1) & mask_) {
            Slot &s = slots_[i];
            if (!s.key) {
                s.key = key;
                s.value = value;
                ++used_;
                return;
            }
            if (s.key == key) return;
        }
    }

private:
    struct Slot {
        PyObject *key = nullptr;
        Value value{};
    };
    std::size_t index(PyObject *key) const {
        return static_cast<std::size_t>((reinterpret_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    int shift_;
    std::size_t mask_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace rapid_level_mapper
