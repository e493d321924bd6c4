// Mean word vectors of sentences over a table of word vectors: a plain
// kernel over the table's buffer, with numpy's nan_to_num applied last.
#pragma once

#include <cmath>
#include <cstddef>
#include <limits>

#include "qv/arrays.hpp"

namespace prose::kernels {
namespace py = pybind11;

constexpr std::size_t kVectorWidth = 50;

// Rows of word vectors (float or double, any strides, any alignment) read
// through the table's ArrayView.
template <class T>
struct VectorRows {
    const qv::ArrayView &table;

    std::ptrdiff_t rows() const { return table.shape(0); }
    double at(std::ptrdiff_t row, std::size_t k) const {
        return static_cast<double>(table.val2<T>(row, static_cast<py::ssize_t>(k)));
    }
};

// Accumulates one sentence: vec += row (float64 sums in word order, as an
// in-place numpy add of a float32 row into a float64 vector computes them).
struct SentenceSum {
    double vec[kVectorWidth] = {};
    long count = 0;

    template <class T>
    void add(const VectorRows<T> &table, std::ptrdiff_t row) {
        for (std::size_t k = 0; k < kVectorWidth; ++k) vec[k] += table.at(row, k);
        ++count;
    }

    // vec / max(count, 1), then NaN -> 0 and infinities -> the largest finite
    // value of their sign.
    void write_mean(double *out) const {
        const double divisor = static_cast<double>(count == 0 ? 1 : count);
        for (std::size_t k = 0; k < kVectorWidth; ++k) out[k] = finite(vec[k] / divisor);
    }

    static double finite(double v) {
        if (std::isnan(v)) return 0.0;
        if (std::isinf(v)) return v > 0 ? std::numeric_limits<double>::max() : -std::numeric_limits<double>::max();
        return v;
    }
};

}  // namespace prose::kernels
