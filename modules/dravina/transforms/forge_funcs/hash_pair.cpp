// Hashes of the joined texts of two columns.
#include <charconv>
#include <optional>

#include "forge_funcs.hpp"
#include "qv/arrays.hpp"

namespace forge_funcs {
namespace { namespace QV_FILE_NS {

template <class T>
void append_integer(std::string &out, T v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

template <class T>
T load(const NumberColumn &col, py::ssize_t i) {
    return qv::ArrayView::value_at<T>(col.data + i * col.stride);
}

void append_float(std::string &out, double v) {
    // float.__repr__ (which str() of a float is) formats through this call.
    char *text = PyOS_double_to_string(v, 'r', 0, Py_DTSF_ADD_DOT_0, nullptr);
    if (!text) qv::throw_current();
    out.append(text);
    PyMem_Free(text);
}

// A column's buffer together with the array that owns it.
struct OwnedColumn {
    py::array values;
    NumberColumn view;
};

// The column view when the Series's elements reach str() as Python bools,
// ints or floats, and the pandas result needs no alignment or name: then the
// native loop gives what the pandas expression gives.
// The libraries themselves are asked, not the module's np / pd: the pandas
// expression reads neither name.
std::optional<OwnedColumn> plain_number_column(py::handle s) {
    if (!py::type::of(s).is(qv::import_module("pandas").attr("Series"))) return std::nullopt;
    py::object dtype = s.attr("dtype");
    if (!qv::is_instance(dtype, qv::import_module("numpy").attr("dtype")) ||
        !qv::native_byte_order(py::reinterpret_borrow<py::dtype>(dtype)))
        return std::nullopt;
    if (!s.attr("name").is_none() || qv::truthy(s.attr("attrs"))) return std::nullopt;
    if (!qv::truthy(s.attr("flags").attr("allows_duplicate_labels"))) return std::nullopt;
    char kind = qv::to_std(dtype.attr("kind"))[0];
    int itemsize = dtype.attr("itemsize").cast<int>();
    bool number = kind == 'b' || kind == 'i' || kind == 'u' || (kind == 'f' && (itemsize == 4 || itemsize == 8));
    if (!number) return std::nullopt;
    auto values = py::reinterpret_borrow<py::array>(s.attr("to_numpy")());
    if (values.ndim() != 1) return std::nullopt;
    NumberColumn view{static_cast<const char *>(values.data()), values.strides(0), kind, itemsize};
    return OwnedColumn{values, view};
}

py::object native_hash_pair(py::handle x, py::handle y) {
    auto xc = plain_number_column(x);
    if (!xc) return py::object();
    auto yc = plain_number_column(y);
    if (!yc) return py::object();
    py::ssize_t n = py::len(x);
    // An empty column keeps its number dtype under apply(str), and pandas then
    // refuses the join; leave that to pandas.
    if (n == 0 || static_cast<py::ssize_t>(py::len(y)) != n) return py::object();
    py::object index = x.attr("index");
    if (!qv::truthy(index.attr("equals")(y.attr("index")))) return py::object();
    py::array_t<std::int64_t> out(n);
    hash_joined_texts(xc->view, yc->view, n, out.mutable_data());
    return qv::import_module("pandas").attr("Series")(out, py::arg("index") = index);
}

}}  // namespace

void append_number_text(std::string &out, const NumberColumn &col, py::ssize_t i) {
    using namespace QV_FILE_NS;
    switch (col.kind) {
    case 'b': out.append(load<std::uint8_t>(col, i) ? "True" : "False"); return;
    case 'f': append_float(out, col.itemsize == 8 ? load<double>(col, i) : load<float>(col, i)); return;
    case 'i':
        switch (col.itemsize) {
        case 1: append_integer(out, load<std::int8_t>(col, i)); return;
        case 2: append_integer(out, load<std::int16_t>(col, i)); return;
        case 4: append_integer(out, load<std::int32_t>(col, i)); return;
        default: append_integer(out, load<std::int64_t>(col, i)); return;
        }
    default:
        switch (col.itemsize) {
        case 1: append_integer(out, load<std::uint8_t>(col, i)); return;
        case 2: append_integer(out, load<std::uint16_t>(col, i)); return;
        case 4: append_integer(out, load<std::uint32_t>(col, i)); return;
        default: append_integer(out, load<std::uint64_t>(col, i)); return;
        }
    }
}

void hash_joined_texts(const NumberColumn &x, const NumberColumn &y, py::ssize_t n, std::int64_t *out) {
    std::string text;
    for (py::ssize_t i = 0; i < n; ++i) {
        text.clear();
        append_number_text(text, x, i);
        text.push_back(',');
        append_number_text(text, y, i);
        // The interpreter's salted str hash, so values match hash() of the same text.
        PyObject *joined = PyUnicode_DecodeASCII(text.data(), static_cast<py::ssize_t>(text.size()), nullptr);
        if (!joined) qv::throw_current();
        Py_hash_t h = PyObject_Hash(joined);
        Py_DECREF(joined);
        if (h == -1 && PyErr_Occurred()) qv::throw_current();
        out[i] = static_cast<std::int64_t>(h);
    }
}

py::object hash_pair(Call &c) {
    using namespace QV_FILE_NS;
    py::object x = as_series(c, c.arg("x"));
    py::object y = as_series(c, c.arg("y"));
    if (py::object fast = native_hash_pair(x, y)) return fast;
    py::object x_text = x.attr("apply")(c.g("str"));
    py::object left = x_text + py::str(",");
    py::object y_text = y.attr("apply")(c.g("str"));
    return (left + y_text).attr("apply")(c.g("hash"));
}

}  // namespace forge_funcs
