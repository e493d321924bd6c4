// The membership kernel of numpy_isin: how one entry is matched against a
// reference collection, natively where that provably gives the interpreter's
// answer.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "area_calls.hpp"
#include "qv/compat_cpython.hpp"
#include "qv/dtypes.hpp"
#include "text_equal.hpp"

namespace array_kit {

// How numpy_isin matches one entry against a reference collection: a null
// reference (lists and arrays only) matches every null entry, the other
// references are looked up in a set (hash and ==).
class ReferenceTest {
public:
    ReferenceTest(const Call &c, py::handle values_reference_list);
    bool null_matches() const { return null_matches_; }
    // The set of non-null references; an empty handle when there are none.
    const py::object &members() const { return members_; }
    // Every member is None, a bool, or an exact int, float or str.
    bool plain_members() const { return plain_members_; }

private:
    void set_members(py::handle iterable);
    bool null_matches_ = false;
    bool plain_members_ = true;
    py::object members_;
};

// numpy_isin's test over the entries of one column: `entry in members`, and
// with null_matches every null entry too. While the members are plain, entries
// of the plain types run no Python code and are answered natively: texts by
// content when the members hold few texts (an exact str equals only a str of
// the same code points), else from a small cache keyed by address (the column
// keeps them alive; any other entry empties it), numbers by comparing values,
// since equal numbers hash alike and a NaN is found only as the very member
// object.
class MembershipScan {
public:
    MembershipScan(PyObject *members, bool null_matches, bool plain_members, int cache_bits = 11);

    bool operator()(PyObject *entry) {
        const int answer = plain_answer(entry);
        return answer >= 0 ? answer != 0 : other(entry);
    }

    // 1 or 0 for an entry of the plain types while the members are plain,
    // -1 otherwise (the entry's own __eq__ or __hash__ would run).
    [[gnu::always_inline]] int plain_answer(PyObject *entry) {
        if (!plain_members_) return -1;
        PyTypeObject *type = Py_TYPE(entry);
        if (type == &PyUnicode_Type) return few_texts_ ? has_text(entry) : cached_lookup(entry);
        if (type == &PyFloat_Type) {
            const double v = PyFloat_AS_DOUBLE(entry);
            if (std::isnan(v)) return null_matches_ || is_member_object(entry);
            return by_value_ ? has_number(v) : lookup(entry);
        }
        if (type == &PyLong_Type) {
            if (!by_value_) return lookup(entry);
            int overflow = 0;
            const long long v = PyLong_AsLongLongAndOverflow(entry, &overflow);
            if (!overflow && qv::exact_as_double(v)) return has_number(static_cast<double>(v));
            return lookup(entry);
        }
        if (type == &PyBool_Type) return by_value_ ? has_number(entry == Py_True ? 1.0 : 0.0) : lookup(entry);
        if (entry == Py_None) return null_matches_ || lookup(entry);
        return -1;
    }

private:
    static constexpr size_t kFewNumbers = 8;  // searched one by one, more are sorted
    static constexpr size_t kFewTexts = 8;    // compared one by one, more go through the cache

    bool has_number(double v) const {
        if (numbers_.size() <= kFewNumbers) {
            for (double n : numbers_)
                if (n == v) return true;
            return false;
        }
        return std::binary_search(numbers_.begin(), numbers_.end(), v);
    }
    bool is_member_object(PyObject *entry) const {
        for (PyObject *m : nan_members_)
            if (m == entry) return true;
        return false;
    }
    [[gnu::always_inline]] bool has_text(PyObject *entry) {
        if (!qv::compat::unicode_ready(entry)) return lookup(entry);
        const Py_ssize_t length = PyUnicode_GET_LENGTH(entry);
        if (!text_lengths_.may_hold(length)) return false;
        const int kind = PyUnicode_KIND(entry);
        const void *data = PyUnicode_DATA(entry);
        for (const TextMember &t : texts_)
            if (t.length == length && t.kind == kind && same_bytes(t.data, data, static_cast<size_t>(length) * kind))
                return true;
        return false;
    }
    bool cached_lookup(PyObject *entry) {
        const uintptr_t key = reinterpret_cast<uintptr_t>(entry);
        const size_t slot = (uint64_t(key) * 0x9E3779B97F4A7C15ull) >> (64 - cache_bits_);
        if ((cache_[slot] & ~uintptr_t(1)) == key) return cache_[slot] & 1;
        const bool found = lookup(entry);
        cache_[slot] = key | uintptr_t(found);  // objects are aligned: the low bit is free
        cached_ = true;
        return found;
    }
    bool lookup(PyObject *entry);
    bool other(PyObject *entry);

    PyObject *members_;  // a set, or nullptr
    bool null_matches_, plain_members_;
    int cache_bits_;
    bool cached_ = false;
    bool by_value_ = false;
    bool few_texts_ = true;
    struct TextMember {
        py::object text;
        const void *data;
        Py_ssize_t length;
        int kind;
    };
    std::vector<TextMember> texts_;
    TextLengths text_lengths_;
    std::vector<double> numbers_;          // the numeric members' values
    std::vector<PyObject *> nan_members_;  // NaN members, found by identity only
    std::vector<uintptr_t> cache_;  // address | answer
};

}  // namespace array_kit
