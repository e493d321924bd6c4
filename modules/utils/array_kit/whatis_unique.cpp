// Unique values with their counts for object columns of one plain kind
// (only str, only int, only float or only bool), as np.unique gives them:
// the same ascending values and row counts, found by hashing (few distinct
// values) or by sorting plain keys (many) instead of sorting Python objects.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "area_calls.hpp"
#include "text_equal.hpp"
#include "qv/arrays.hpp"

namespace array_kit {

namespace { namespace QV_FILE_NS {

enum class Kind { None, Text, Int, Float, Bool };

Kind kind_of(PyObject *o) {
    if (PyUnicode_CheckExact(o)) return Kind::Text;
    if (PyBool_Check(o)) return Kind::Bool;
    if (PyLong_CheckExact(o)) return Kind::Int;
    if (PyFloat_CheckExact(o)) return Kind::Float;
    return Kind::None;
}

bool is_null_entry(PyObject *o) { return o == Py_None || (PyFloat_CheckExact(o) && std::isnan(PyFloat_AS_DOUBLE(o))); }

// Values np.unique would order apart from their value (NaN), or of which it
// could keep either of two distinguishable equal ones (-0.0 and 0.0), are
// left to numpy; so are ints beyond 64 bits.
bool plain_value(PyObject *o, Kind kind) {
    if (kind == Kind::Float) {
        double x = PyFloat_AS_DOUBLE(o);
        return !std::isnan(x) && !(x == 0.0 && std::signbit(x));
    }
    if (kind == Kind::Int) {
        int overflow = 0;
        PyLong_AsLongLongAndOverflow(o, &overflow);
        return overflow == 0;
    }
    return true;
}

// A number's value as an ordered key; equal keys mean equal values within
// one kind, since NaN and -0.0 never get here.
std::int64_t int_key(PyObject *o) { return PyLong_AsLongLong(o); }
double float_key(PyObject *o) { return PyFloat_AS_DOUBLE(o); }
int bool_key(PyObject *o) { return o == Py_True ? 1 : 0; }

std::uint64_t bits_of(double x) {
    std::uint64_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

std::uint64_t hash_key(PyObject *o, Kind kind) {
    switch (kind) {
        case Kind::Float: return bits_of(float_key(o));
        case Kind::Int: return static_cast<std::uint64_t>(int_key(o));
        case Kind::Bool: return static_cast<std::uint64_t>(bool_key(o));
        case Kind::Text: return static_cast<std::uint64_t>(PyObject_Hash(o));  // cached by str
        case Kind::None: break;
    }
    return 0;
}

// Code-point order of two str objects; one-byte strings compare as bytes.
bool text_less(PyObject *a, PyObject *b) {
    if (PyUnicode_KIND(a) == PyUnicode_1BYTE_KIND && PyUnicode_KIND(b) == PyUnicode_1BYTE_KIND) {
        Py_ssize_t la = PyUnicode_GET_LENGTH(a), lb = PyUnicode_GET_LENGTH(b);
        int r = std::memcmp(PyUnicode_DATA(a), PyUnicode_DATA(b), static_cast<size_t>(std::min(la, lb)));
        return r != 0 ? r < 0 : la < lb;
    }
    return PyUnicode_Compare(a, b) < 0;
}

bool value_less(PyObject *a, PyObject *b, Kind kind) {
    switch (kind) {
        case Kind::Text: return text_less(a, b);
        case Kind::Int: return int_key(a) < int_key(b);
        case Kind::Float: return float_key(a) < float_key(b);
        case Kind::Bool: return bool_key(a) < bool_key(b);
        case Kind::None: break;
    }
    return false;
}

// Positions of the texts in code-point order. One-byte texts (the usual
// case) are sorted on their first eight bytes read as a big-endian number,
// the rest of the bytes deciding ties.
std::vector<size_t> text_order(const std::vector<PyObject *> &texts) {
    std::vector<size_t> order(texts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    bool one_byte = std::all_of(texts.begin(), texts.end(),
                                [](PyObject *t) { return PyUnicode_KIND(t) == PyUnicode_1BYTE_KIND; });
    if (!one_byte) {
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return text_less(texts[a], texts[b]); });
        return order;
    }
    struct Entry {
        std::uint64_t prefix;
        const unsigned char *data;
        size_t length;
        size_t pos;
    };
    std::vector<Entry> entries(texts.size());
    for (size_t i = 0; i < texts.size(); ++i) {
        auto *data = static_cast<const unsigned char *>(PyUnicode_DATA(texts[i]));
        size_t length = static_cast<size_t>(PyUnicode_GET_LENGTH(texts[i]));
        std::uint64_t prefix = 0;
        for (size_t k = 0; k < 8; ++k) prefix = (prefix << 8) | (k < length ? data[k] : 0);
        entries[i] = Entry{prefix, data, length, i};
    }
    std::sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.prefix != b.prefix) return a.prefix < b.prefix;
        size_t common = std::min(a.length, b.length);
        if (common > 8) {
            int r = std::memcmp(a.data + 8, b.data + 8, common - 8);
            if (r != 0) return r < 0;
        }
        return a.length < b.length;
    });
    for (size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].pos;
    return order;
}

struct Groups {
    std::vector<PyObject *> values;  // one object per distinct value, ascending
    std::vector<std::int64_t> counts;
};

// Few distinct values: group by hashing, then sort the distinct ones.
class HashGrouper {
public:
    explicit HashGrouper(Kind kind) : kind_(kind) {}

    void add(PyObject *o) {
        std::int64_t fresh = static_cast<std::int64_t>(distinct_.size());
        std::int64_t pos = table_.find_or_add(hash_key(o, kind_), fresh, [&](std::int64_t p) {
            return kind_ != Kind::Text || text_equal(distinct_[p], o);
        });
        if (pos == fresh) {
            distinct_.push_back(o);
            tally_.push_back(1);
        } else {
            tally_[pos] += 1;
        }
    }

    Groups finish() const {
        std::vector<size_t> order;
        if (kind_ == Kind::Text) {
            order = text_order(distinct_);
        } else {
            order.resize(distinct_.size());
            for (size_t i = 0; i < order.size(); ++i) order[i] = i;
            std::sort(order.begin(), order.end(),
                      [&](size_t a, size_t b) { return value_less(distinct_[a], distinct_[b], kind_); });
        }
        Groups g;
        for (size_t i : order) {
            g.values.push_back(distinct_[i]);
            g.counts.push_back(tally_[i]);
        }
        return g;
    }

private:
    Kind kind_;
    PositionTable table_;
    std::vector<PyObject *> distinct_;
    std::vector<std::int64_t> tally_;
};

// Many distinct numbers: sort (key, object) pairs and count the runs.
template <class Key>
class SortGrouper {
public:
    explicit SortGrouper(Key (*key_of)(PyObject *)) : key_of_(key_of) {}

    void add(PyObject *o) { keyed_.emplace_back(key_of_(o), o); }

    Groups finish() {
        std::sort(keyed_.begin(), keyed_.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        Groups g;
        for (size_t i = 0; i < keyed_.size(); ++i) {
            if (i > 0 && keyed_[i].first == keyed_[i - 1].first) {
                g.counts.back() += 1;
                continue;
            }
            g.values.push_back(keyed_[i].second);
            g.counts.push_back(1);
        }
        return g;
    }

private:
    Key (*key_of_)(PyObject *);
    std::vector<std::pair<Key, PyObject *>> keyed_;
};

// Whether the leading entries are mostly distinct (a large enough sample).
bool mostly_distinct(const std::vector<PyObject *> &sample, Kind kind, size_t full_sample) {
    if (sample.size() < full_sample) return false;
    std::vector<std::uint64_t> keys(sample.size());
    for (size_t i = 0; i < sample.size(); ++i) keys[i] = hash_key(sample[i], kind);
    std::sort(keys.begin(), keys.end());
    size_t distinct = static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
    return distinct * 2 > sample.size();
}

// The kept entries of a column, each checked to be of the column's one kind.
class Entries {
public:
    Entries(const qv::ArrayView &view, const char *skip, py::ssize_t skip_stride, bool skip_nulls)
        : view_(view), skip_(skip), skip_stride_(skip_stride), skip_nulls_(skip_nulls) {}

    // The next kept entry, or nullptr at the end; sets failed() for an entry
    // of another kind (or one numpy could treat apart).
    PyObject *next() {
        for (; i_ < view_.shape(0); ++i_) {
            if (skip_ && skip_[i_ * skip_stride_]) continue;
            PyObject *o = view_.obj1(i_);
            if (skip_nulls_ && is_null_entry(o)) continue;
            ++i_;
            Kind k = kind_of(o);
            if (k == Kind::None || (kind_ != Kind::None && k != kind_) || !plain_value(o, k)) {
                failed_ = true;
                return nullptr;
            }
            kind_ = k;
            ++kept_;
            return o;
        }
        return nullptr;
    }

    bool failed() const { return failed_; }
    Kind kind() const { return kind_; }
    py::ssize_t kept() const { return kept_; }

private:
    const qv::ArrayView &view_;
    const char *skip_;
    py::ssize_t skip_stride_;
    bool skip_nulls_;
    py::ssize_t i_ = 0, kept_ = 0;
    Kind kind_ = Kind::None;
    bool failed_ = false;
};

template <class Grouper>
bool group_all(Grouper &grouper, const std::vector<PyObject *> &head, Entries &rest, Groups &out) {
    for (PyObject *o : head) grouper.add(o);
    while (PyObject *o = rest.next()) grouper.add(o);
    if (rest.failed()) return false;
    out = grouper.finish();
    return true;
}

}}  // namespace

bool native_unique_with_counts(py::handle column, py::handle skip_rows, bool skip_nulls, UniqueCounts &out) {
    using namespace QV_FILE_NS;
    if (!is_plain_object_array(column)) return false;
    qv::ArrayView view(column);
    if (view.ndim() != 1 || view.shape(0) == 0) return false;
    const py::ssize_t n = view.shape(0);
    const char *skip = nullptr;
    py::ssize_t skip_stride = 0;
    if (skip_rows) {
        if (!qv::is_exact_ndarray(skip_rows) || qv::dtype_kind(skip_rows) != 'b') return false;
        py::array mask = py::reinterpret_borrow<py::array>(skip_rows);
        if (mask.ndim() != 1 || mask.shape(0) != n) return false;
        skip = static_cast<const char *>(mask.data());
        skip_stride = mask.strides(0);
    }

    // A leading sample fixes the kind and picks hashing or sorting.
    constexpr size_t kSample = 2048;
    Entries entries(view, skip, skip_stride, skip_nulls);
    std::vector<PyObject *> head;
    while (head.size() < kSample)
        if (PyObject *o = entries.next())
            head.push_back(o);
        else
            break;
    if (entries.failed() || entries.kind() == Kind::None) return false;
    const Kind kind = entries.kind();

    Groups g;
    bool grouped;
    if (kind == Kind::Float && mostly_distinct(head, kind, kSample)) {
        SortGrouper<double> grouper(float_key);
        grouped = group_all(grouper, head, entries, g);
    } else if (kind == Kind::Int && mostly_distinct(head, kind, kSample)) {
        SortGrouper<std::int64_t> grouper(int_key);
        grouped = group_all(grouper, head, entries, g);
    } else {
        HashGrouper grouper(kind);
        grouped = group_all(grouper, head, entries, g);
    }
    if (!grouped) return false;

    py::array out_values = qv::new_object_array({static_cast<py::ssize_t>(g.values.size())});
    py::array_t<std::int64_t> out_counts(static_cast<py::ssize_t>(g.counts.size()));
    qv::ArrayView slots(out_values);
    auto c = out_counts.mutable_unchecked<1>();
    for (size_t i = 0; i < g.values.size(); ++i) {
        qv::store_object(slots.ptr1(static_cast<py::ssize_t>(i)), g.values[i]);
        c(static_cast<py::ssize_t>(i)) = g.counts[i];
    }
    out.values = out_values;
    out.counts = out_counts;
    out.kept_rows = entries.kept();
    return true;
}

}  // namespace array_kit
