// Cleaning of text columns (missing-value texts blanked, characters outside
// ASCII dropped) and the row batches the module works in.
#include <algorithm>
#include <string>
#include <vector>

#include "prose_features.hpp"
#include "qv/arrays.hpp"
#include "text_kernels.hpp"

namespace prose {

namespace { namespace QV_FILE_NS {

constexpr long kCleaningBatch = 10000;

py::object new_str(const std::string &ascii) {
    return steal(PyUnicode_FromStringAndSize(ascii.data(), static_cast<Py_ssize_t>(ascii.size())));
}

// text without its trailing NUL code points, as a numpy text array keeps it.
py::object numpy_kept(py::handle text) {
    require_ready(text.ptr());
    const std::size_t n = static_cast<std::size_t>(PyUnicode_GET_LENGTH(text.ptr()));
    const std::size_t kept = kernels::visit_units(
        text.ptr(), [](const auto *s, std::size_t len) { return kernels::without_trailing_nuls(s, len); });
    if (kept == n) return py::reinterpret_borrow<py::object>(text);
    return steal(PyUnicode_Substring(text.ptr(), 0, static_cast<Py_ssize_t>(kept)));
}

// Whether numpy's astype(str) gives this cell's text as str() does: numpy
// calls str() on the cell and stores the code points in a fixed-width array,
// which drops trailing NULs; for exact str, float, int, bool and None the
// width numpy sizes the array by is the length of that text, so none is cut.
// Anything else (bytes, which numpy decodes, numpy scalars, a str subclass
// that numpy sizes by its own length but converts by its __str__) is left to
// numpy, whose result can depend on the other cells converted with it.
bool text_is_str_of(PyObject *cell) {
    return PyUnicode_CheckExact(cell) || PyFloat_CheckExact(cell) || PyLong_CheckExact(cell) || PyBool_Check(cell) ||
           cell == Py_None;
}

py::object str_of(PyObject *cell) {
    if (PyUnicode_CheckExact(cell)) return numpy_kept(cell);
    return steal(PyObject_Str(cell));
}

// The texts of rows [start, end) of column j as the missing-value step
// converts them: together, in one numpy conversion, unless every cell's text
// is provably its str().
void batch_texts(const qv::ArrayView &in, py::ssize_t j, py::ssize_t start, py::ssize_t end,
                 std::vector<py::object> &texts) {
    texts.clear();
    bool plain = true;
    for (py::ssize_t i = start; i < end && plain; ++i) plain = text_is_str_of(in.obj2(i, j));
    if (plain) {
        for (py::ssize_t i = start; i < end; ++i) texts.push_back(str_of(in.obj2(i, j)));
        return;
    }
    py::object rows = steal(PySlice_New(py::int_(start).ptr(), py::int_(end).ptr(), nullptr));
    py::object part = py::object(in.array())[py::make_tuple(rows, py::int_(j))];
    py::list converted = part.attr("astype")(qv::builtin("str")).attr("tolist")();
    for (py::handle text : converted) texts.push_back(py::reinterpret_borrow<py::object>(text));
}

// text.encode("ascii", "ignore").decode("utf-8") for an exact str: the codec
// drops exactly the code points from 128 up (lone surrogates included) and
// the remaining bytes decode to the same code points.
py::object ascii_text(py::handle text) {
    require_ready(text.ptr());
    if (PyUnicode_IS_ASCII(text.ptr())) return py::reinterpret_borrow<py::object>(text);
    return new_str(
        kernels::visit_units(text.ptr(), [](const auto *s, std::size_t n) { return kernels::ascii_only(s, n); }));
}

bool is_nan_text(py::handle text) { return PyUnicode_CompareWithASCIIString(text.ptr(), "nan") == 0; }

py::object replace_nan(Call &c) {
    py::handle column = c.arg("column");
    py::object np = c.g("np");
    py::object str_type = qv::builtin("str");
    auto converted = [&](py::handle rows) {
        py::object text = rows.attr("astype")(str_type);
        py::object blank = qv::rich_compare(text, py::str("nan"), Py_EQ);
        if (PyObject_SetItem(text.ptr(), blank.ptr(), py::str("").ptr()) < 0) qv::throw_current();
        return text;
    };
    const Py_ssize_t n = PyObject_Size(column.ptr());
    if (n < 0) qv::throw_current();
    if (n < kCleaningBatch) return converted(column);
    py::object batches = c.g("_compute_num_batches")(column, kCleaningBatch);
    const long count = batches.cast<long>();
    for (long b = 0; b < count; ++b) {
        py::object end = c.g("_compute_end_index")(column, b, batches, kCleaningBatch);
        py::object rows = steal(PySlice_New(py::int_(b * kCleaningBatch).ptr(), end.ptr(), nullptr));
        if (PyObject_SetItem(column.ptr(), rows.ptr(), converted(column[rows]).ptr()) < 0) qv::throw_current();
    }
    return py::reinterpret_borrow<py::object>(column);
}

py::object compute_num_batches(Call &c) {
    py::object rows = steal(PyNumber_TrueDivide(py::int_(py::len(c.arg("column"))).ptr(), c.arg("batch_size").ptr()));
    return qv::builtin("int")(c.g("np").attr("ceil")(rows));
}

py::object compute_end_index(Call &c) {
    py::handle index = c.arg("index");
    py::object last = py::reinterpret_borrow<py::object>(c.arg("num_batches")) - py::int_(1);
    if (qv::eq(index, last)) return py::int_(py::len(c.arg("column")));
    return (py::reinterpret_borrow<py::object>(index) + py::int_(1)) * c.arg("batch_size");
}

py::object replace_unicode(Call &c) {
    py::handle text = c.arg("text");
    if (PyUnicode_CheckExact(text.ptr())) return ascii_text(text);
    return text.attr("encode")("ascii", "ignore").attr("decode")("utf-8");
}

}}  // namespace

py::object clean_object_matrix(py::handle X) {
    using namespace QV_FILE_NS;
    qv::ArrayView in(X);
    const py::ssize_t rows = in.shape(0), cols = in.shape(1);
    // From 10000 rows on the missing-value step writes its texts back into
    // the matrix it was given, a whole batch at a time, so a cell whose text
    // fails leaves its batch untouched.
    const bool write_back = rows >= kCleaningBatch;
    py::array out = qv::new_object_array({rows, cols});
    qv::ArrayView dst(out);
    py::str blank("");
    std::vector<py::object> texts;
    for (py::ssize_t j = 0; j < cols; ++j) {
        for (py::ssize_t start = 0; start < rows; start += kCleaningBatch) {
            const py::ssize_t end = std::min<py::ssize_t>(rows, start + kCleaningBatch);
            batch_texts(in, j, start, end, texts);
            for (py::ssize_t i = start; i < end; ++i) {
                py::object &text = texts[static_cast<std::size_t>(i - start)];
                if (is_nan_text(text)) text = blank;
                if (write_back) qv::store_object(in.ptr2(i, j), text.ptr());
                py::object clean = numpy_kept(ascii_text(text));
                qv::store_object(dst.ptr2(i, j), clean.ptr());
            }
        }
    }
    return std::move(out);
}

void build_cleaning_functions(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.def("replace_nan", {"column"}, replace_nan, "Replaces nan in text columns");
    mod.def("_compute_num_batches", {"column", "batch_size"}, compute_num_batches);
    mod.def("_compute_end_index", {"column", "index", "num_batches", "batch_size"}, compute_end_index);
    mod.def("replace_unicode", {"text"}, replace_unicode, "Replaces special characters in text columns");
}

}  // namespace prose
