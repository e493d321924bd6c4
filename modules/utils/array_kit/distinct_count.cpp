// The distinct-value count of numeric arrays, from their buffer.
#include "area_calls.hpp"
#include "distinct_kernel.hpp"
#include "qv/arrays.hpp"
#include "qv/dtypes.hpp"

namespace array_kit {

// Answers false, leaving out untouched, when the buffer can't be read natively: the object is not
// an exact ndarray, its byte order is foreign, it has other than 1 or 2 dimensions, or
// visit_number_dtype declines the kind and size. Otherwise it stores the count, which stops once
// it passes limit.
bool native_distinct_count(py::handle arr, std::int64_t limit, std::int64_t &out) {
    if (!qv::is_exact_ndarray(arr)) return false;
    qv::ArrayView v(arr);
    const py::array &a = v.array();
    py::dtype dt = a.dtype();
    if (!qv::native_byte_order(dt)) return false;
    if (v.ndim() < 1 || v.ndim() > 2) return false;
    // A 1-D array is read as rows x 1 with a column stride of 0.
    std::int64_t rows = v.shape(0), cols = v.ndim() == 2 ? v.shape(1) : 1;
    std::int64_t rs = a.strides(0), cs = v.ndim() == 2 ? a.strides(1) : 0;
    const char *data = static_cast<const char *>(a.data());
    char kind = dt.kind();
    py::ssize_t size = dt.itemsize();
    auto run = [&](auto tag) {
        using T = decltype(tag);
        out = distinct::count<T>(data, rows, cols, rs, cs, limit);
        return true;
    };
    // Booleans are read as raw bytes, so any non-zero byte counts as True, as numpy reads it.
    if (kind == 'b') return run(distinct::BoolByte{});
    return qv::visit_number_dtype(kind, size, run);
}

}  // namespace array_kit
