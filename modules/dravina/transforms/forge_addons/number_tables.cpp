// Per-value tables of numeric key columns, in one native pass each: the
// counts Frequency learns and the label lookups of Frequency and the group-by
// encoders. Each returns std::nullopt before any side effect when its input
// is not one it provably handles as pandas does; the caller then takes the
// pandas path.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "addons.hpp"
#include "qv/arrays.hpp"
#include "qv/compat_pandas.hpp"
#include "qv/position_table.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

// Non-NaN numbers are equal exactly when these keys are: -0.0 is folded
// onto 0.0, as pandas' hash tables group them.
template <class T>
std::uint64_t key_of(T v) {
    if constexpr (std::is_floating_point_v<T>) {
        if (v == 0) v = 0;
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        return bits;
    } else {
        return static_cast<std::uint64_t>(v);
    }
}

template <class T>
bool is_nan(T v) {
    if constexpr (std::is_floating_point_v<T>) return std::isnan(v);
    return false;
}

// Positions of distinct non-NaN keys, as PositionTable over key_of gives
// them: whole numbers in [0, 2^20) index a flat array instead (one slot per
// value, -0.0 sharing 0.0's), every other key goes through the hash table.
// A key is in exactly one of the two, so equal keys meet in the same place.
template <class T>
class KeyPositions {
public:
    explicit KeyPositions(size_t expected) : hashed_(expected) {}

    // Inlined into every caller: it is the inner step of the row loops.
    [[gnu::always_inline]] std::int64_t find_or_add(T v, std::int64_t fresh) {
        if (auto d = dense_index(v)) {
            if (*d >= flat_.size()) flat_.resize(*d + 1, -1);
            std::int64_t &slot = flat_[*d];
            if (slot < 0) slot = fresh;
            return slot;
        }
        return hashed_.find_or_add(key_of(v), fresh);
    }

    std::int64_t find(T v) const {
        if (auto d = dense_index(v)) return *d < flat_.size() ? flat_[*d] : -1;
        return hashed_.find(key_of(v));
    }

private:
    static constexpr std::int64_t kFlat = std::int64_t{1} << 20;

    static std::optional<size_t> dense_index(T v) {
        if constexpr (std::is_floating_point_v<T>) {
            if (!(v >= 0 && v < static_cast<T>(kFlat))) return std::nullopt;
            auto i = static_cast<std::int64_t>(v);
            if (static_cast<T>(i) != v) return std::nullopt;
            return static_cast<size_t>(i);
        } else {
            if (v < 0 || v >= kFlat) return std::nullopt;
            return static_cast<size_t>(v);
        }
    }

    std::vector<std::int64_t> flat_;
    qv::PositionTable hashed_;
};

// float64 or int64 in native byte order: the two dtypes the kernels take.
enum class Number { None, Float64, Int64 };

Number number_kind(py::handle dtype) {
    // pandas' own dtypes (its string dtype among them) are left to pandas.
    if (!qv::is_native_dtype(dtype)) return Number::None;
    long size = py::cast<long>(dtype.attr("itemsize"));
    std::string kind = py::cast<std::string>(dtype.attr("kind"));
    if (size != 8) return Number::None;
    if (kind == "f") return Number::Float64;
    if (kind == "i") return Number::Int64;
    return Number::None;
}

template <class F>
auto visit(Number kind, F &&f) {
    return kind == Number::Float64 ? f(double{}) : f(std::int64_t{});
}

bool exact_type(py::handle obj, py::handle cls) { return Py_TYPE(obj.ptr()) == reinterpret_cast<PyTypeObject *>(cls.ptr()); }

template <class T>
py::array_t<T> to_array(const std::vector<T> &values) {
    py::array_t<T> out(static_cast<py::ssize_t>(values.size()));
    std::copy(values.begin(), values.end(), out.mutable_data());
    return out;
}

}}  // namespace

// frame.groupby([0])[0].count() of pd.DataFrame(X) for a 2-D float64 or
// int64 array: one group per distinct non-NaN value of column 0 (first
// occurrence standing for -0.0 and 0.0 alike), keys ascending, int64 counts,
// index and series named 0. An all-NaN or empty column is left to pandas,
// which types its empty result itself.
std::optional<py::object> counts_of_numbers(const Call &c, py::handle X) {
    using namespace QV_FILE_NS;
    py::object np = c.g("np"), pd = c.g("pd");
    if (!exact_type(X, np.attr("ndarray"))) return std::nullopt;
    qv::ArrayView view(X);
    if (view.ndim() != 2 || view.shape(1) < 1) return std::nullopt;
    Number kind = number_kind(X.attr("dtype"));
    if (kind == Number::None) return std::nullopt;
    return visit(kind, [&](auto zero) -> std::optional<py::object> {
        using T = decltype(zero);
        qv::PositionTable positions(64);
        std::vector<T> keys;
        std::vector<std::int64_t> counts;
        for (py::ssize_t i = 0; i < view.shape(0); ++i) {
            T v = view.val2<T>(i, 0);
            if (is_nan(v)) continue;
            auto fresh = static_cast<std::int64_t>(keys.size());
            std::int64_t at = positions.find_or_add(key_of(v), fresh);
            if (at == fresh) {
                keys.push_back(v);
                counts.push_back(0);
            }
            ++counts[static_cast<size_t>(at)];
        }
        if (keys.empty()) return std::nullopt;
        std::vector<size_t> order(keys.size());
        for (size_t k = 0; k < order.size(); ++k) order[k] = k;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
        std::vector<T> sorted_keys(keys.size());
        std::vector<std::int64_t> sorted_counts(keys.size());
        for (size_t k = 0; k < order.size(); ++k) {
            sorted_keys[k] = keys[order[k]];
            sorted_counts[k] = counts[order[k]];
        }
        py::int_ label(0);
        py::object index = pd.attr("Index")(to_array(sorted_keys), py::arg("name") = label);
        return pd.attr("Series")(to_array(sorted_counts), py::arg("index") = index, py::arg("name") = label);
    });
}

// frame.groupby(0).mean()[1] of pd.DataFrame(X) for a two-column float64
// array, key in column 0. pandas groups the non-NaN keys (-0.0 with 0.0) in
// ascending order and sums each group's values in row order one of two ways:
// - from pandas 3.1, when the keys ascend (NaN keys first) and no value is
//   NaN, with numpy's add.reduceat, one segment per group: that very call is
//   made here;
// - otherwise with Kahan compensation from 0.0, skipping NaN values and
//   resetting a NaN compensation (an infinite value) to 0; this pass does the
//   same additions in the same order.
// Either sum is divided by the number of values summed: NaN for a group
// without one. More columns, other dtypes and an all-NaN key column are left
// to pandas.
std::optional<py::object> means_of_numbers(const Call &c, py::handle X) {
    using namespace QV_FILE_NS;
    py::object np = c.g("np"), pd = c.g("pd");
    if (!exact_type(X, np.attr("ndarray"))) return std::nullopt;
    qv::ArrayView view(X);
    if (view.ndim() != 2 || view.shape(1) != 2) return std::nullopt;
    Number kind = number_kind(X.attr("dtype"));
    if (kind != Number::Float64) return std::nullopt;
    struct Group {
        double sum = 0, compensation = 0;
        std::int64_t count = 0;
    };
    auto add = [](Group &g, double v) {
        double y = v - g.compensation;
        double t = g.sum + y;
        g.compensation = t - g.sum - y;
        if (std::isnan(g.compensation)) g.compensation = 0;
        g.sum = t;
    };
    KeyPositions<double> positions(64);
    std::vector<double> keys;
    std::vector<Group> groups;
    std::vector<py::ssize_t> first_rows;  // kept apart: the sums' table stays small
    auto open_group = [&](double key, py::ssize_t row) {
        keys.push_back(key);
        groups.emplace_back();
        first_rows.push_back(row);
    };
    const py::ssize_t rows = view.shape(0);
    py::ssize_t i = 0;
    // While the rows read may all go to numpy's sum (keys ascending, NaN keys
    // first, no NaN value) they are only counted, a run of one key at a time.
    // The row that shows they cannot sends them to the compensated sum, run
    // by run, and the rest follow row by row.
    bool by_reduceat = qv::compat::group_means_by_reduceat();
    for (; by_reduceat && i < rows; ++i) {
        double key = view.val2<double>(i, 0);
        if (std::isnan(view.val2<double>(i, 1))) break;
        if (std::isnan(key)) {
            if (keys.empty()) continue;
            break;
        }
        if (keys.empty() || key > keys.back()) {
            positions.find_or_add(key, static_cast<std::int64_t>(keys.size()));
            open_group(key, i);
        } else if (!(key == keys.back())) {
            break;
        }
        ++groups.back().count;
    }
    if (i < rows && by_reduceat) {
        by_reduceat = false;
        for (size_t k = 0; k < groups.size(); ++k) {
            py::ssize_t end = k + 1 < groups.size() ? first_rows[k + 1] : i;
            for (py::ssize_t r = first_rows[k]; r < end; ++r) add(groups[k], view.val2<double>(r, 1));
        }
    }
    for (; i < rows; ++i) {
        double key = view.val2<double>(i, 0);
        if (std::isnan(key)) continue;
        auto fresh = static_cast<std::int64_t>(keys.size());
        std::int64_t at = positions.find_or_add(key, fresh);
        if (at == fresh) open_group(key, i);
        double v = view.val2<double>(i, 1);
        if (std::isnan(v)) continue;
        Group &g = groups[static_cast<size_t>(at)];
        ++g.count;
        add(g, v);
    }
    if (keys.empty()) return std::nullopt;
    std::vector<size_t> order(keys.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    std::vector<double> sorted_keys(keys.size());
    for (size_t k = 0; k < order.size(); ++k) sorted_keys[k] = keys[order[k]];
    py::object means;
    if (by_reduceat) {
        // Groups are runs of rows in key order, the last one reaching the end;
        // the sums and quotients are numpy's, under numpy's error state and
        // warnings. Should one of those raise, pandas raises it (and logs).
        py::array_t<py::ssize_t> starts = to_array(first_rows);
        py::array_t<double> sizes(static_cast<py::ssize_t>(groups.size()));
        for (size_t k = 0; k < groups.size(); ++k) sizes.mutable_data()[k] = static_cast<double>(groups[k].count);
        py::object numpy = qv::import_module("numpy");
        try {
            py::object sums = numpy.attr("add").attr("reduceat")(column(X, py::int_(1)), starts);
            means = numpy.attr("true_divide")(sums, sizes);
        } catch (py::error_already_set &) {
            return std::nullopt;
        }
    } else {
        std::vector<double> quotients(keys.size());
        for (size_t k = 0; k < order.size(); ++k) {
            const Group &g = groups[order[k]];
            quotients[k] = g.count ? g.sum / static_cast<double>(g.count) : std::nan("");
        }
        means = to_array(quotients);
    }
    py::object index = pd.attr("Index")(to_array(sorted_keys), py::arg("name") = py::int_(0));
    return pd.attr("Series")(means, py::arg("index") = index, py::arg("name") = py::int_(1));
}

// table.reindex(x) for a Series x and a fitted table whose unique, NaN-free
// index has x's dtype (float64 or int64) and whose values are float64 or
// int64: each value of x is looked up by equality (-0.0 finds 0.0, NaN finds
// nothing); the result is indexed by x's values under x's name, named as the
// table, keeps the table's value dtype when every value is found and is
// float64 with NaN for the unseen ones otherwise. A table carrying attrs is
// left to pandas, which hands them on.
std::optional<py::object> lookup_numbers(const Call &c, py::handle table, py::handle x) {
    using namespace QV_FILE_NS;
    py::object np = c.g("np"), pd = c.g("pd");
    py::object series = pd.attr("Series");
    if (!exact_type(x, series) || !exact_type(table, series)) return std::nullopt;
    if (qv::truthy(table.attr("attrs"))) return std::nullopt;
    py::object index = table.attr("index");
    if (!exact_type(index, pd.attr("Index"))) return std::nullopt;
    Number key_kind = number_kind(x.attr("dtype"));
    if (key_kind == Number::None || !qv::eq(index.attr("dtype"), x.attr("dtype"))) return std::nullopt;
    Number value_kind = number_kind(table.attr("dtype"));
    if (value_kind == Number::None || !qv::truthy(index.attr("is_unique"))) return std::nullopt;

    py::object keys = index.attr("to_numpy")(), wanted = x.attr("to_numpy")();
    py::object table_values = table.attr("to_numpy")();
    qv::ArrayView key_view(keys), wanted_view(wanted), value_view(table_values);
    if (key_view.ndim() != 1 || wanted_view.ndim() != 1 || value_view.ndim() != 1) return std::nullopt;
    std::optional<std::vector<std::int64_t>> found = visit(key_kind, [&](auto zero) -> std::optional<std::vector<std::int64_t>> {
        using T = decltype(zero);
        KeyPositions<T> positions(static_cast<size_t>(key_view.size()));
        for (py::ssize_t k = 0; k < key_view.size(); ++k) {
            T v = key_view.val1<T>(k);
            if (is_nan(v)) return std::nullopt;
            positions.find_or_add(v, k);
        }
        std::vector<std::int64_t> at(static_cast<size_t>(wanted_view.size()));
        for (py::ssize_t i = 0; i < wanted_view.size(); ++i) {
            T v = wanted_view.val1<T>(i);
            at[static_cast<size_t>(i)] = is_nan(v) ? -1 : positions.find(v);
        }
        return at;
    });
    if (!found) return std::nullopt;
    const std::vector<std::int64_t> &at = *found;
    bool all_found = std::none_of(at.begin(), at.end(), [](std::int64_t p) { return p < 0; });

    py::object values;
    if (all_found && value_kind == Number::Int64) {
        py::array_t<std::int64_t> out(static_cast<py::ssize_t>(at.size()));
        std::int64_t *o = out.mutable_data();
        for (size_t i = 0; i < at.size(); ++i) o[i] = value_view.val1<std::int64_t>(at[i]);
        values = out;
    } else {
        py::array_t<double> out(static_cast<py::ssize_t>(at.size()));
        double *o = out.mutable_data();
        for (size_t i = 0; i < at.size(); ++i) {
            if (at[i] < 0)
                o[i] = std::nan("");
            else if (value_kind == Number::Int64)
                o[i] = static_cast<double>(value_view.val1<std::int64_t>(at[i]));
            else
                o[i] = value_view.val1<double>(at[i]);
        }
        values = out;
    }
    py::object result_index = pd.attr("Index")(wanted, py::arg("name") = x.attr("name"));
    return series(values, py::arg("index") = result_index, py::arg("name") = table.attr("name"));
}

}  // namespace addons
