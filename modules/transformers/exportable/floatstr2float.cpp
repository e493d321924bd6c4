// FloatStr2Float: the columns a type list marks "float_str" turned into
// floats by numpy_floatstr2float, in a new object array; every other column,
// and every column past the end of the type list, is copied unchanged.
#include <algorithm>
#include <optional>
#include <vector>

#include "protocol.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/pyops.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "FloatStr2Float";

py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("dtypes_list") = c.arg("dtypes_list");
    self.attr("missing_values_reference_list") =
        c.g("setValueOrDefault")(c.arg("missing_values_reference_list"), c.g("global_missing_values_reference_list"));
    self.attr("activate_flag") = c.arg("activate_flag");
    return py::none();
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    assert_2d(X);
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

// The steps below in one pass over the rows, where that provably gives what
// they give: X an object ndarray, the type list an exact list or tuple of
// exact texts no longer than X is wide (the steps compare and index nothing
// else), the module's np.empty and numpy_floatstr2float as bound at load.
// The conversions are called first, in column order, with the same
// arguments; copying a column and storing it run no Python code, so calling
// them before the stores changes nothing seen as long as no conversion runs
// Python code either (a cell's __float__ or a marker's __eq__ could change a
// column the steps have already copied, the type list or the markers): every
// conversion must meet only plain cells and plain markers, so each is asked
// to stop before the first cell that is not, and the steps then run from the
// start. Each float64 result is stored as numpy's cast to object stores it
// (one new float per value), every other column as its own objects. nullopt,
// having run no Python code, otherwise.
const qv::BoundNames kOnePassNames{"np.empty", "numpy_floatstr2float"};

// None (no markers), or an exact list or tuple of plain values: `in` then
// runs no Python code.
bool plain_markers(PyObject *markers) {
    if (markers == Py_None) return true;
    if (!PyList_CheckExact(markers) && !PyTuple_CheckExact(markers)) return false;
    for (py::ssize_t k = 0; k < PySequence_Fast_GET_SIZE(markers); ++k)
        if (!qv::is_plain_scalar(PySequence_Fast_GET_ITEM(markers, k))) return false;
    return true;
}

// Names the column for numpy_floatstr2float's stop before user code; taken
// again after the call, so no later call finds it.
class UntilUserCode {
public:
    explicit UntilUserCode(py::handle column) { qv::put_in_thread_slot(qv::kFloatStrUntilUserCodeSlot, column); }
    ~UntilUserCode() {
        try {
            qv::take_from_thread_slot(qv::kFloatStrUntilUserCodeSlot);
        } catch (py::error_already_set &) {
            PyErr_Clear();
        }
    }
    UntilUserCode(const UntilUserCode &) = delete;
    UntilUserCode &operator=(const UntilUserCode &) = delete;
};

std::optional<py::object> convert_in_one_pass(const Call &c, py::handle self, py::handle X) {
    if (!qv::is_exact_ndarray(X) || qv::dtype_kind(X) != 'O' || !kOnePassNames.intact(c) ||
        c.g("object").ptr() != reinterpret_cast<PyObject *>(&PyBaseObject_Type))
        return std::nullopt;
    const py::array a = py::reinterpret_borrow<py::array>(X);
    if (a.ndim() != 2) return std::nullopt;
    const py::ssize_t rows = a.shape(0), cols = a.shape(1);
    py::object words = self.attr("dtypes_list");
    PyObject *w = words.ptr();
    if (!PyList_CheckExact(w) && !PyTuple_CheckExact(w)) return std::nullopt;
    // A list is read as the steps read it, one item at a time; none runs code.
    const py::ssize_t n_words = PySequence_Fast_GET_SIZE(w);
    if (n_words > cols) return std::nullopt;
    std::vector<bool> float_str(static_cast<size_t>(cols), false);
    for (py::ssize_t j = 0; j < n_words; ++j) {
        PyObject *word = PySequence_Fast_GET_ITEM(w, j);
        if (!PyUnicode_CheckExact(word)) return std::nullopt;
        float_str[static_cast<size_t>(j)] = PyUnicode_CompareWithASCIIString(word, "float_str") == 0;
    }

    py::object markers = self.attr("missing_values_reference_list");
    if (!plain_markers(markers.ptr())) return std::nullopt;
    py::object to_float = c.g("numpy_floatstr2float");
    py::object all_rows = qv::full_slice();
    std::vector<py::object> converted(static_cast<size_t>(cols));
    for (py::ssize_t j = 0; j < cols; ++j) {
        if (!float_str[static_cast<size_t>(j)]) continue;
        py::object column = qv::getitem(X, py::make_tuple(all_rows, j));
        py::object r;
        {
            UntilUserCode only_plain(column);
            r = to_float(column, markers);
        }
        // Stopped at a cell that is not plain: nothing seen has happened yet.
        if (r.is_none()) return std::nullopt;
        converted[static_cast<size_t>(j)] = std::move(r);
    }
    std::vector<const char *> values(static_cast<size_t>(cols), nullptr);
    std::vector<py::ssize_t> value_strides(static_cast<size_t>(cols), 0);
    bool standard = true;
    for (py::ssize_t j = 0; j < cols && standard; ++j) {
        const py::object &r = converted[static_cast<size_t>(j)];
        if (!r) continue;
        standard = qv::is_exact_ndarray(r) && qv::is_float_dtype(r.attr("dtype"), 8) &&
                   qv::native_byte_order(py::reinterpret_borrow<py::array>(r).dtype()) &&
                   py::reinterpret_borrow<py::array>(r).ndim() == 1 &&
                   py::reinterpret_borrow<py::array>(r).shape(0) == rows;
        if (standard) {
            const py::array v = py::reinterpret_borrow<py::array>(r);
            values[static_cast<size_t>(j)] = static_cast<const char *>(v.data());
            value_strides[static_cast<size_t>(j)] = v.strides(0);
        }
    }
    py::object Y = c.g("np").attr("empty")(py::make_tuple(rows, cols), py::arg("dtype") = c.g("object"));
    if (!standard) {
        // Whatever came back is stored as the steps store it.
        for (py::ssize_t j = 0; j < cols; ++j) {
            py::tuple column = py::make_tuple(all_rows, j);
            const py::object &r = converted[static_cast<size_t>(j)];
            if (PyObject_SetItem(Y.ptr(), column.ptr(), r ? r.ptr() : qv::getitem(X, column).ptr()) < 0)
                qv::throw_current();
        }
        return Y;
    }
    qv::ArrayView in(a), out(Y);
    // Blocks of rows, column by column inside a block: each input column is
    // read in its memory order and the row-major result stays cached.
    constexpr py::ssize_t kBlock = 64;
    for (py::ssize_t i0 = 0; i0 < rows; i0 += kBlock) {
        const py::ssize_t i1 = std::min(rows, i0 + kBlock);
        for (py::ssize_t j = 0; j < cols; ++j) {
            const char *v = values[static_cast<size_t>(j)];
            const py::ssize_t stride = value_strides[static_cast<size_t>(j)];
            for (py::ssize_t i = i0; i < i1; ++i) {
                if (v)
                    qv::store_new_object(out.ptr2(i, j),
                                         PyFloat_FromDouble(qv::ArrayView::value_at<double>(v + i * stride)));
                else if (PyObject *o = in.obj2(i, j))
                    qv::store_object(out.ptr2(i, j), o);
                else
                    qv::store_object(out.ptr2(i, j), Py_None);  // numpy reads an empty slot as None
            }
        }
    }
    return Y;
}

py::object convert(const Call &c, py::handle self, py::handle X) {
    if (std::optional<py::object> Y = convert_in_one_pass(c, self, X)) return *Y;
    py::object shape = X.attr("shape");
    py::ssize_t cols = py::cast<py::ssize_t>(shape[py::int_(1)]);
    py::object np = c.g("np");
    py::object Y = np.attr("empty")(py::make_tuple(shape[py::int_(0)], cols), py::arg("dtype") = c.g("object"));
    py::object all_rows = qv::full_slice();
    py::str float_str("float_str");
    py::ssize_t j = 0;
    for (py::handle type_word : self.attr("dtypes_list")) {
        py::tuple column = py::make_tuple(all_rows, j++);
        if (qv::eq(type_word, float_str))
            Y[column] = c.g("numpy_floatstr2float")(X[column], self.attr("missing_values_reference_list"));
        else
            Y[column] = X[column].attr("copy")();
    }
    // Columns the type list does not reach keep their values.
    for (; j < cols; ++j) {
        py::tuple column = py::make_tuple(all_rows, j);
        Y[column] = X[column];
    }
    return Y;
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y =
        qv::truthy(self.attr("activate_flag")) ? convert(c, self, X) : py::reinterpret_borrow<py::object>(X);
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_floatstr2float(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none();
    mod.cls(kName, estimator_bases(mod))
        .method("__init__",
                {"self", "dtypes_list", qv::arg("missing_values_reference_list", none),
                 qv::arg("activate_flag", py::bool_(true))},
                init)
        .method("fit", {"self", "X", qv::arg("y", none)}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"},
                sklearn_tags(SklearnTags().requires_fit(false).allow_nan().sparse().string().preserves_dtype({})))
        .finish();
}

}  // namespace exportable
