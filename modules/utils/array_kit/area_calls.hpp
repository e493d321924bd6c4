// Calls between the module's areas: the behaviour of a module function
// without its argument binding, so that areas call one another directly, and
// the steps several areas share. Each fast path's BoundNames lists the module
// names it stands in for (see qv/bound_at_load.hpp).
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "array_kit.hpp"
#include "qv/arg_checks.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/dtypes.hpp"

namespace array_kit {

// A built-in type as an object: builtin_type(PyFloat_Type) is `float`.
inline py::handle builtin_type(PyTypeObject &type) { return py::handle(reinterpret_cast<PyObject *>(&type)); }

// An object-array slot; numpy reads an empty slot as None.
inline PyObject *object_slot(const char *p) {
    PyObject *o = qv::ArrayView::object_at(p);
    return o ? o : Py_None;
}

// A numeric marker or member sorted by value: NaN floats apart (they match by
// identity only), bools and ints as the doubles they equal. exact turns false
// for an int no double holds, whose value then must not decide. False when o
// is not a float, bool or int.
inline bool sort_number(PyObject *o, std::vector<double> &numbers, std::vector<PyObject *> &nans, bool &exact) {
    if (PyFloat_CheckExact(o)) {
        if (std::isnan(PyFloat_AS_DOUBLE(o)))
            nans.push_back(o);
        else
            numbers.push_back(PyFloat_AS_DOUBLE(o));
    } else if (PyBool_Check(o)) {
        numbers.push_back(o == Py_True ? 1.0 : 0.0);
    } else if (PyLong_CheckExact(o)) {
        int overflow = 0;
        const long long v = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow || !qv::exact_as_double(v)) exact = false;
        numbers.push_back(static_cast<double>(v));
    } else {
        return false;
    }
    return true;
}

// frame.cpp: ZEM_raise_exception
[[noreturn]] void zem_raise(const Call &c, py::handle error_message, py::handle exception_type,
                            py::handle exception_obj, py::handle exception_trace_flag, py::handle logger_error_flag);

// selection.cpp
py::object flatten_column(const Call &c, py::handle X, py::handle remove_second_dim);
py::object remove_second_dim(py::handle X);
// numpy_flatten_column(X) as the module currently binds the name.
py::object flatten_column_now(const Call &c, py::handle X);

// masks.cpp: numpy_isin, numpy_compute_missing_indicator
py::object isin_mask(const Call &c, py::handle X, py::handle values_reference_list, bool debug);
// numpy_isin(X, values_reference_list) as the module currently binds the name.
py::object isin_now(const Call &c, py::handle X, py::handle values_reference_list);
// numpy_isin and every name its algorithm calls: while they hold what they
// held at load, a pass that answers numpy_isin without calling it is the same.
extern const qv::BoundNames kIsinNames;
py::tuple missing_indicator(const Call &c, py::handle X, py::handle missing_values_list,
                            py::handle stop_at_one_missing_value_flag, bool debug);

// missing_one_pass.cpp: the masks and markers that numpy_compute_missing_indicator's
// loop would find, from one pass over the column; nullopt, having run no
// Python code beyond numpy_flatten_column, where that is not provably the same.
struct FoundMarkers {
    py::list masks, markers;
};
std::optional<FoundMarkers> find_markers_in_one_pass(const Call &c, py::handle X, py::handle missing_values_list,
                                                     py::handle stop_at_one_missing_value_flag);
// list(mask), the elements of a one-dimensional boolean array.
py::list list_of_elements(py::handle mask);
// The truth of pd.isnull(obj) for one value (arrays raise as `if` would).
bool isnull_truth(const Call &c, py::handle obj);

// numtext.cpp: isint, isfloat (float() of the value stored in *value when given)
bool isint_value(py::handle value);
bool isfloat_value(py::handle value, double *parsed = nullptr);
py::object column_float2str(const Call &c, py::handle X, py::handle fast_conversion_flag);

// unique.cpp: get_unique_values
py::object unique_values(const Call &c, py::handle y, py::handle exclusion_list, py::handle return_index,
                         py::handle return_inverse, py::handle return_counts, py::handle fast_str_conversion_flag);

// compress.cpp: compress_string
py::object compress_text(const Call &c, py::handle s, py::handle compress_type);

// profiling_steps.cpp: steps of the profiling areas (type inference,
// characterisation, statistics checks).
using qv::unpack;
// X[:, j]
py::object column_at(py::handle X, py::ssize_t j);
// obj.shape[0] as a C integer.
py::ssize_t rows_of(py::handle obj);
// time.time() through the module's `time`.
py::object now(const Call &c);
// setValueOrDefault(markers, global_missing_values_reference_list), through
// the module globals.
py::object resolve_markers(const Call &c, py::handle markers);
// (misslist, dtype_str) of numpy_whatis(column, markers), looked up now.
std::pair<py::object, py::object> whatis_pair(const Call &c, py::handle column, py::handle markers);
// An exact ndarray of object dtype.
bool is_plain_object_array(py::handle h);

// whatis_unique.cpp: np.unique(column[~skip_rows], return_counts=True) for a
// 1-D object column whose kept entries are all str, all int, all float or all
// bool (exact types). skip_rows is a boolean mask or an empty handle; with
// skip_nulls the None and NaN entries are left out too (what an exclusion
// list of NaN does). Returns false, having changed nothing, for any other column.
struct UniqueCounts {
    py::object values, counts;
    py::ssize_t kept_rows = 0;
};
bool native_unique_with_counts(py::handle column, py::handle skip_rows, bool skip_nulls, UniqueCounts &out);

// distinct_count.cpp: the number of distinct values np.unique would report
// for a numeric array, computed natively. Returns false when the array is not
// of a supported kind (the caller then asks numpy). With a limit, counting
// stops once the count exceeds it (the result is then limit + 1).
bool native_distinct_count(py::handle arr, std::int64_t limit, std::int64_t &count);

}  // namespace array_kit
