#include "qv/object_stack.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "qv/arrays.hpp"
#include "qv/dtypes.hpp"
#include "qv/errors.hpp"

namespace qv {

namespace { namespace QV_FILE_NS {
constexpr size_t kSlots = 1 << 13;
constexpr size_t kProbes = 8;
constexpr py::ssize_t kRowBlock = 256, kBlockBytes = py::ssize_t{1} << 20;

size_t mix(unsigned long long x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return static_cast<size_t>(x);
}
}}  // namespace

NumberBoxes::NumberBoxes() : keys_(QV_FILE_NS::kSlots), objects_(QV_FILE_NS::kSlots, nullptr) {}

NumberBoxes::~NumberBoxes() {
    for (PyObject *o : objects_) Py_XDECREF(o);
}

template <class Make>
PyObject *NumberBoxes::get(unsigned long long bits, Make &&make) {
    using namespace QV_FILE_NS;
    size_t slot = mix(bits) & (kSlots - 1);
    for (size_t probe = 0; probe < kProbes; ++probe, slot = (slot + 1) & (kSlots - 1)) {
        PyObject *o = objects_[slot];
        if (!o) {
            if (used_ >= kSlots / 2) break;  // full enough: box the rest afresh
            o = make();
            if (!o) return nullptr;
            Py_INCREF(o);
            objects_[slot] = o;
            keys_[slot] = bits;
            ++used_;
            return o;
        }
        if (keys_[slot] == bits) {
            Py_INCREF(o);
            return o;
        }
    }
    return make();
}

PyObject *NumberBoxes::integer(long long v) {
    return get(static_cast<unsigned long long>(v), [v] { return PyLong_FromLongLong(v); });
}

PyObject *NumberBoxes::unsigned_integer(unsigned long long v) {
    return get(v, [v] { return PyLong_FromUnsignedLongLong(v); });
}

PyObject *NumberBoxes::floating(double v) {
    if (std::isnan(v)) return PyFloat_FromDouble(v);
    unsigned long long bits;
    std::memcpy(&bits, &v, sizeof bits);
    return get(bits, [v] { return PyFloat_FromDouble(v); });
}

namespace { namespace QV_FILE_NS {

// Row by row, so that both arrays are read and written in memory order.
class ObjectColumns : public ColumnSource {
public:
    ObjectColumns(py::handle X, std::vector<py::ssize_t> positions) : view_(X), positions_(std::move(positions)) {}
    py::ssize_t width() const override { return static_cast<py::ssize_t>(positions_.size()); }
    void fill(py::ssize_t begin, py::ssize_t count, char *first, py::ssize_t stride) override {
        fill_columns(begin, count, first, stride, sizeof(PyObject *));
    }
    void fill_columns(py::ssize_t begin, py::ssize_t count, char *first, py::ssize_t stride,
                      py::ssize_t column_stride) override {
        for (py::ssize_t i = 0; i < count; ++i) {
            char *row = first + i * stride;
            for (size_t k = 0; k < positions_.size(); ++k) {
                store_object(row + static_cast<py::ssize_t>(k) * column_stride, view_.obj2(begin + i, positions_[k]));
            }
        }
    }

private:
    ArrayView view_;
    std::vector<py::ssize_t> positions_;
};

// numpy boxes integers as Python ints and floats (float32 too, by its exact
// double value) as Python floats.
template <class T>
class NumberColumn : public ColumnSource {
public:
    explicit NumberColumn(py::array values) : view_(values) {}
    void fill(py::ssize_t begin, py::ssize_t count, char *first, py::ssize_t stride) override {
        for (py::ssize_t i = 0; i < count; ++i) {
            const T v = view_.val1<T>(begin + i);
            PyObject *o;
            if constexpr (std::is_floating_point_v<T>)
                o = boxes_.floating(static_cast<double>(v));
            else if constexpr (std::is_signed_v<T>)
                o = boxes_.integer(static_cast<long long>(v));
            else
                o = boxes_.unsigned_integer(static_cast<unsigned long long>(v));
            store_new_object(first + i * stride, o);
        }
    }

private:
    ArrayView view_;
    NumberBoxes boxes_;
};

}}  // namespace

std::unique_ptr<ColumnSource> object_columns(py::handle X, std::vector<py::ssize_t> positions) {
    using namespace QV_FILE_NS;
    return std::make_unique<ObjectColumns>(X, std::move(positions));
}

std::unique_ptr<ColumnSource> array_column(py::handle block, py::ssize_t n) {
    using namespace QV_FILE_NS;
    py::object np = qv::import_module("numpy");
    py::array values = np.attr("asarray")(block);
    if (values.ndim() != 1 || values.shape(0) != n) raise(PyExc_ValueError, "a stacked block has another length");
    const py::dtype dt = values.dtype();
    const bool native_order = native_byte_order(dt);
    std::unique_ptr<ColumnSource> source;
    if (native_order)
        visit_number_dtype(dt.kind(), static_cast<long>(dt.itemsize()), [&](auto zero) {
            source = std::make_unique<NumberColumn<decltype(zero)>>(values);
            return true;
        });
    if (source) return source;
    // Dates, texts, booleans, objects: numpy's own cast, as column_stack makes it.
    py::object cast = values.attr("astype")(np.attr("object_")).attr("reshape")(-1, 1);
    return std::make_unique<ObjectColumns>(cast, std::vector<py::ssize_t>{0});
}

py::array stack_columns(py::ssize_t n, const std::vector<std::unique_ptr<ColumnSource>> &sources,
                        MemoryOrder order) {
    using namespace QV_FILE_NS;
    py::ssize_t width = 0;
    for (const auto &source : sources) width += source->width();
    // numpy zero-fills a new object array (NULL reads as None) without storing
    // None in every slot first, as np.empty would; every slot is set below.
    const py::ssize_t item = sizeof(PyObject *);
    // Empty strides: numpy's own C strides. Fortran strides as numpy sets them
    // (a length of 0 counts as 1).
    std::vector<py::ssize_t> strides;
    if (order == MemoryOrder::Fortran) strides = {item, std::max<py::ssize_t>(n, 1) * item};
    py::array out(py::dtype("O"), std::vector<py::ssize_t>{n, width}, strides);
    ArrayView target(out);
    const py::ssize_t row_stride = out.strides(0), column_stride = out.strides(1);
    // A Fortran-ordered block writes one run per column: runs of a few pages
    // keep the writes streaming, as long as the block's rows still fit the cache.
    py::ssize_t block = kRowBlock;
    if (order == MemoryOrder::Fortran)
        block = std::clamp(kBlockBytes / (std::max<py::ssize_t>(width, 1) * item), kRowBlock, 16 * kRowBlock);
    for (py::ssize_t begin = 0; begin < n; begin += block) {
        const py::ssize_t count = std::min(block, n - begin);
        py::ssize_t at = 0;
        for (const auto &source : sources) {
            source->fill_columns(begin, count, target.ptr2(begin, at), row_stride, column_stride);
            at += source->width();
        }
    }
    return out;
}

}  // namespace qv
