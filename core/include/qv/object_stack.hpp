// Column stacking into one new object array, as np.column_stack does when
// the first block is an object array: every value becomes its Python object.
#pragma once

#include <pybind11/numpy.h>

#include <memory>
#include <vector>

namespace qv {
namespace py = pybind11;

// One or more consecutive columns of the stacked array.
class ColumnSource {
public:
    virtual ~ColumnSource() = default;
    virtual py::ssize_t width() const { return 1; }
    // Stores new references for rows [begin, begin + count): row i's first
    // column at first + i * stride, its next ones in the following slots
    // (each slot empty until then).
    virtual void fill(py::ssize_t begin, py::ssize_t count, char *first, py::ssize_t stride) = 0;
    // The same with a row's columns column_stride apart; sources wider than
    // one column override it.
    virtual void fill_columns(py::ssize_t begin, py::ssize_t count, char *first, py::ssize_t stride,
                              py::ssize_t column_stride) {
        (void)column_stride;
        fill(begin, count, first, stride);
    }
};

// The columns of a 2-D object array at the given positions: its very objects.
std::unique_ptr<ColumnSource> object_columns(py::handle X, std::vector<py::ssize_t> positions);
// A one-dimensional array of n values, each as numpy's cast to object makes
// it: numbers boxed here (Python int, Python float; equal non-NaN numbers
// share one object), every other dtype cast by numpy itself.
std::unique_ptr<ColumnSource> array_column(py::handle values, py::ssize_t n);

// A new (n, total width) object array in C or Fortran order, filled row
// block by row block so that reads and writes stay within the cache in both.
enum class MemoryOrder { C, Fortran };
py::array stack_columns(py::ssize_t n, const std::vector<std::unique_ptr<ColumnSource>> &sources,
                        MemoryOrder order = MemoryOrder::C);

// Shares one object per distinct number of a column. Sharing is invisible but
// for identity: numbers are immutable and a shared one equals, hashes and
// prints as the fresh ones numpy would make. Keys are bit patterns, so -0.0
// and 0.0 stay apart; NaN is never shared (identity makes `nan in (nan,)`
// true, which fresh NaN objects are not).
class NumberBoxes {
public:
    NumberBoxes();
    ~NumberBoxes();
    NumberBoxes(const NumberBoxes &) = delete;
    NumberBoxes &operator=(const NumberBoxes &) = delete;

    // New references; nullptr with the error set when boxing fails.
    PyObject *integer(long long v);
    PyObject *unsigned_integer(unsigned long long v);
    PyObject *floating(double v);

private:
    template <class Make>
    PyObject *get(unsigned long long bits, Make &&make);
    std::vector<unsigned long long> keys_;
    std::vector<PyObject *> objects_;
    size_t used_ = 0;
};

}  // namespace qv
