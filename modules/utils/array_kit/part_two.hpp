// Internals shared by the profiling areas of array_kit (type inference,
// characterisation, statistics checks).
#pragma once

#include <cstdint>
#include <vector>

#include "array_kit.hpp"

namespace array_kit {

// Python's `a, b, ... = obj` for n targets, with the interpreter's texts.
std::vector<py::object> unpack(py::handle obj, size_t n);

// X[:, j]
py::object column_at(py::handle X, py::ssize_t j);

// obj.shape[0] as a C integer.
py::ssize_t rows_of(py::handle obj);

// Exactly numpy.ndarray: subclasses (masked arrays, matrices) index, sort and
// compare by their own rules, so the buffer fast paths leave them to Python.
bool is_plain_ndarray(py::handle h);
bool is_plain_object_array(py::handle h);

// setValueOrDefault(markers, global_missing_values_reference_list), through
// the module globals.
py::object resolve_markers(const Call &c, py::handle markers);

// (misslist, dtype_str) of numpy_whatis(column, markers), looked up now.
std::pair<py::object, py::object> whatis_pair(const Call &c, py::handle column, py::handle markers);

// Functions the module bound at load, so hot paths can tell whether a name
// still refers to them (a rebound name is always called instead).
void remember_originals(qv::Module &mod);
bool is_original_isint(py::handle fn);
bool is_original_isfloat(py::handle fn);
bool is_original_counter(py::handle cls);
bool is_original_np_unique(py::handle fn);
bool is_original_np_concatenate(py::handle fn);
bool is_original_get_unique_values(py::handle fn);
bool is_original_numpy_isin(py::handle fn);
bool is_original_numpy_flatten_column(py::handle fn);
bool is_original_numpy_remove_second_dim(py::handle fn);
bool is_original_indicator_mask(py::handle fn);
bool is_original_numpy_putmask(py::handle fn);
bool is_original_numpy_column_float2str(py::handle fn);
bool is_original_zem_raise_exception(py::handle fn);
bool is_original_compress_string(py::handle fn);

// np.unique(column[~skip_rows], return_counts=True) for a 1-D object column
// whose kept entries are all str, all int, all float or all bool (exact
// types). skip_rows is a boolean mask or an empty handle; with skip_nulls the
// None and NaN entries are left out too (what an exclusion list of NaN does).
// Returns false, having changed nothing, for any other column.
struct UniqueCounts {
    py::object values, counts;
    py::ssize_t kept_rows = 0;
};
bool native_unique_with_counts(py::handle column, py::handle skip_rows, bool skip_nulls, UniqueCounts &out);

// Number of distinct values np.unique would report for a numeric array,
// computed natively. Returns false when the array is not of a supported
// kind (the caller then asks numpy). With a limit, counting stops once the
// count exceeds it (the result is then limit + 1).
bool native_distinct_count(py::handle arr, std::int64_t limit, std::int64_t &count);

}  // namespace array_kit
