// DateTransformer: detects the date columns in fit, adds their date parts
// through the aggregation driver, and keeps the leading columns and the
// generated columns that are not constant.
#include "date_transformer.hpp"

#include <algorithm>
#include <utility>

#include "qv/arrays.hpp"
#include "qv/compat_dates.hpp"
#include "qv/compat_sklearn_tags.hpp"

namespace calendar_features {
namespace {

namespace py = pybind11;
using qv::arg;
using qv::Call;

constexpr const char *kDoc =
    "\n    Detects date columns on an input array and adds new feature columns for each detected date column\n    ";

py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("float32_processing_flag") = c.arg("float32_processing_flag");
    py::handle markers = c.arg("missing_values_reference_list");
    self.attr("missing_values_reference_list") =
        markers.is_none() ? c.g("global_missing_values_reference_list") : py::reinterpret_borrow<py::object>(markers);
    py::handle headers = c.arg("column_headers_list");
    self.attr("column_headers_list") = headers.is_none() ? py::list() : py::reinterpret_borrow<py::object>(headers);
    self.attr("columns_added_flag") = py::bool_(false);
    py::handle options = c.arg("options");
    if (options.is_none()) {
        py::list all;
        all.append("all");
        self.attr("options") = all;
    } else {
        self.attr("options") = options;
    }
    self.attr("delete_source_columns") = c.arg("delete_source_columns");
    self.attr("activate_flag") = c.arg("activate_flag");
    self.attr("date_column_indices") = py::list();
    self.attr("new_column_headers_list") = py::list();
    return py::none();
}

// The list annotations of fit hold: None or exactly a list.
void require_list_or_none(py::handle value, const char *name) {
    if (value.is_none() || Py_TYPE(value.ptr()) == &PyList_Type) return;
    std::string given = qv::to_std(py::type::handle_of(value).attr("__qualname__"));
    qv::raise(PyExc_TypeError, std::string("type of argument \"") + name + "\" must be one of (list, NoneType); got " +
                                   given + " instead");
}

py::ssize_t width_of(py::handle A) {
    if (qv::eq(A.attr("ndim"), py::int_(1))) return 1;
    return py::cast<py::ssize_t>(A.attr("shape")[py::int_(1)]);
}

// (aggregated array, aggregated headers) for X, with the transformer's settings.
py::tuple aggregate(const Call &c, py::handle X) {
    py::handle self = c.self();
    return c.g("apply_date_aggregations")(
        py::arg("X") = X, py::arg("date_column_indices") = self.attr("date_column_indices"),
        py::arg("options") = self.attr("options"), py::arg("delete_source_columns") = self.attr("delete_source_columns"),
        py::arg("column_headers_list") = self.attr("column_headers_list"),
        py::arg("float32_processing_flag") = self.attr("float32_processing_flag"));
}

// Y's columns at the positions. A run of consecutive positions is taken as a
// view, not a copy: the constant-column search only reads what it is given.
py::object columns_at(py::handle Y, const std::vector<py::ssize_t> &positions) {
    bool consecutive = true;
    for (size_t i = 1; i < positions.size(); ++i) consecutive = consecutive && positions[i] == positions[i - 1] + 1;
    py::object all_rows = qv::full_slice();
    if (consecutive && !positions.empty()) {
        py::object span = py::reinterpret_steal<py::object>(
            PySlice_New(py::int_(positions.front()).ptr(), py::int_(positions.back() + 1).ptr(), nullptr));
        return Y[py::make_tuple(all_rows, span)];
    }
    py::list at;
    for (py::ssize_t p : positions) at.append(p);
    return Y[py::make_tuple(all_rows, at)];
}

// fit's steps; the aggregated (array, headers) it made, or None when switched off.
py::object fit_steps(const Call &c, py::handle X, py::handle y, py::handle headers, py::handle markers) {
    py::handle self = c.self();
    require_list_or_none(headers, "column_headers_list");
    require_list_or_none(markers, "missing_values_reference_list");
    if (!headers.is_none()) self.attr("column_headers_list") = headers;
    if (!markers.is_none()) self.attr("missing_values_reference_list") = markers;
    self.attr("num_rows") = X.attr("shape")[py::int_(0)];
    self.attr("num_columns") = X.attr("shape")[py::int_(1)];
    if (!qv::truthy(self.attr("activate_flag"))) return py::none();

    py::object detector = c.g("DateDatasetDetector")(
        X, y, py::arg("missing_values_reference_list") = self.attr("missing_values_reference_list"));
    detector.attr("detect")();
    self.attr("date_column_indices") = detector.attr("get_date_columns_indices")();

    py::tuple aggregated = aggregate(c, X);
    py::object Y = aggregated[0], aggregated_headers = aggregated[1];
    py::object own_headers = self.attr("column_headers_list");
    if (py::len(aggregated_headers) == py::len(own_headers)) return std::move(aggregated);

    // The generated columns: headers the input did not have.
    std::vector<py::ssize_t> generated;
    py::ssize_t position = 0;
    for (py::handle header : aggregated_headers) {
        if (!qv::contains(own_headers, header)) generated.push_back(position);
        ++position;
    }
    py::object varying = c.g("get_constant_column_indices_missingvalues")(
        py::arg("X") = columns_at(Y, generated),
        py::arg("missing_values_reference_list") = self.attr("missing_values_reference_list"),
        py::arg("reverse_flag") = true);
    py::list informative;
    for (py::handle i : varying) informative.append(py::int_(generated[py::cast<size_t>(i)]));

    const py::ssize_t ncols_x = width_of(X), ncols_y = width_of(Y);
    py::list kept;
    for (py::ssize_t p = 0; p < ncols_y; ++p)
        if (p < ncols_x || qv::contains(informative, py::int_(p))) kept.append(p);
    self.attr("column_selector") = c.g("ColumnSelector")(py::arg("columns_indices_list") = kept);
    return std::move(aggregated);
}

py::object fit(Call &c) {
    fit_steps(c, c.arg("X"), c.arg("y"), c.arg("column_headers_list"), c.arg("missing_values_reference_list"));
    return py::reinterpret_borrow<py::object>(c.self());
}

// True when `list` is exactly a list of the ints 0 .. width-1 in order.
bool every_column_in_order(py::handle list, py::ssize_t width) {
    if (!PyList_CheckExact(list.ptr()) || PyList_GET_SIZE(list.ptr()) != width) return false;
    for (py::ssize_t p = 0; p < width; ++p) {
        PyObject *item = PyList_GET_ITEM(list.ptr(), p);
        if (!PyLong_CheckExact(item)) return false;
        int overflow = 0;
        if (PyLong_AsLongLongAndOverflow(item, &overflow) != p || overflow) return false;
    }
    return true;
}

// selector.fit_transform(Y) where the caller hands over its only reference to
// Y, an array the aggregation made for this call. When our ColumnSelector
// keeps every column in order, numpy's Y[:, [0, .., w-1]] is the transpose of a
// fresh (w, rows) object array holding Y's objects; the dear part of making it
// is one reference count per cell, on objects spread over memory. Y being
// unreachable by anyone else (reference count 1, own data, no base), its
// object pointers are swapped into that array instead (Y keeps the Nones and
// is dropped), giving the same values, shape, strides, base layout and flags.
// The selector still gets its fit and the flag its transform sets. Only where
// that transform provably neither fails nor logs: switched on, its module's
// messages off and check_array / numpy_select_columns as loaded, Y a non-empty
// 2-D C-contiguous object ndarray (check_array passes, the width matches).
py::object select_columns(py::handle selector, py::object Y) {
    auto fallback = [&] { return selector.attr("fit_transform")(Y); };
    py::object exportable = py::module_::import("quarvel_libs.transformers.exportable");
    if (py::type::of(selector).ptr() != exportable.attr("ColumnSelector").ptr()) return fallback();
    if (selector.attr("activate_flag").ptr() != Py_True) return fallback();
    if (!qv::is_exact_ndarray(Y) || qv::dtype_kind(Y) != 'O') return fallback();
    py::array a = py::reinterpret_borrow<py::array>(Y);
    const int flags = a.flags();
    if (a.ndim() != 2 || a.shape(0) == 0 || !(flags & py::array::c_style) || !(flags & py::detail::npy_api::NPY_ARRAY_OWNDATA_) ||
        !(flags & py::detail::npy_api::NPY_ARRAY_WRITEABLE_) || a.base().ptr() != nullptr)
        return fallback();
    if (!every_column_in_order(selector.attr("columns_indices_list"), a.shape(1))) return fallback();
    for (const char *flag : {"debug", "debug_transform_return"})
        if (qv::truthy(exportable.attr(flag))) return fallback();
    if (exportable.attr("check_array").ptr() !=
            py::module_::import("sklearn.utils.validation").attr("check_array").ptr() ||
        exportable.attr("numpy_select_columns").ptr() !=
            py::module_::import("quarvel_libs.utils.array_kit").attr("numpy_select_columns").ptr())
        return fallback();
    // Y and `a`: our two references, and nobody else's.
    if (Py_REFCNT(Y.ptr()) != 2) return fallback();
    selector.attr("fit")(Y);
    if (Py_REFCNT(Y.ptr()) != 2) {  // the fit kept Y: copy as the selector does
        py::object pair = exportable.attr("numpy_select_columns")(
            Y, py::arg("columns_indices_list") = selector.attr("columns_indices_list"));
        selector.attr("columns_selected_flag") = pair[py::int_(1)];
        return pair[py::int_(0)];
    }
    const py::ssize_t rows = a.shape(0), cols = a.shape(1);
    // Created zeroed (NULL slots, read as None by numpy): every slot is filled below.
    py::array moved(py::dtype("O"), std::vector<py::ssize_t>{cols, rows});
    PyObject **from = static_cast<PyObject **>(a.mutable_data());
    PyObject **to = static_cast<PyObject **>(moved.mutable_data());
    // In blocks of rows, so that reads and writes both stay in cache.
    constexpr py::ssize_t kBlock = 256;
    for (py::ssize_t i0 = 0; i0 < rows; i0 += kBlock) {
        const py::ssize_t i1 = std::min(rows, i0 + kBlock);
        for (py::ssize_t j = 0; j < cols; ++j) {
            PyObject **column = to + j * rows;
            for (py::ssize_t i = i0; i < i1; ++i) std::swap(from[i * cols + j], column[i]);
        }
    }
    selector.attr("columns_selected_flag") = py::bool_(true);
    return moved.attr("T");
}

// transform's steps after the ndim check; `aggregated` is fit's when it has one.
py::object transform_steps(const Call &c, py::handle X, py::object aggregated) {
    py::handle self = c.self();
    if (!qv::truthy(self.attr("activate_flag"))) return py::reinterpret_borrow<py::object>(X);
    if (aggregated.is_none()) aggregated = aggregate(c, X);
    py::object Y = aggregated[py::int_(0)], aggregated_headers = aggregated[py::int_(1)];
    aggregated = py::none();  // Y's other holder here, let go for select_columns
    py::object own_headers = self.attr("column_headers_list");
    if (py::len(aggregated_headers) == py::len(own_headers)) {
        self.attr("new_column_headers_list") = own_headers;
        self.attr("columns_added_flag") = py::bool_(false);
        return Y;
    }
    py::object selector = self.attr("column_selector");
    Y = select_columns(selector, std::move(Y));
    py::list headers(c.g("transform_row")(selector, aggregated_headers));
    const bool added = py::len(headers) != py::len(own_headers);
    self.attr("new_column_headers_list") = added ? py::object(headers) : own_headers;
    self.attr("columns_added_flag") = py::bool_(added);
    return Y;
}

void check_ndim(py::handle X) {
    if (Call::asserts_enabled() && !qv::eq(X.attr("ndim"), py::int_(2)))
        qv::raise(PyExc_AssertionError, "X should be 2 dimentional but given: " + qv::to_std(qv::str(X.attr("ndim"))) +
                                            " dimentions.");
}

py::object transform(Call &c) {
    py::handle X = c.arg("X");
    check_ndim(X);
    return transform_steps(c, X, py::none());
}

// fit(X[, y]).transform(X) as TransformerMixin runs it, with the aggregation
// fit made reused by transform: it depends on X and on settings transform
// reads unchanged. Fit parameters, a subclass or an instance-level fit or
// transform go through the mixin.
py::object fit_transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X"), y = c.arg("y"), fit_params = c.arg("fit_params");
    py::object own_dict = py::getattr(self, "__dict__", py::none());
    const bool plain = py::len(fit_params) == 0 && py::type::of(self).ptr() == c.g("DateTransformer").ptr() &&
                       !(py::isinstance<py::dict>(own_dict) &&
                         (own_dict.contains(py::str("fit")) || own_dict.contains(py::str("transform"))));
    if (!plain) {
        py::dict kw = py::reinterpret_borrow<py::dict>(fit_params);
        return c.g("TransformerMixin").attr("fit_transform")(self, X, y, **kw);
    }
    py::object aggregated = fit_steps(c, X, y, py::none(), py::none());
    check_ndim(X);
    return transform_steps(c, X, std::move(aggregated));
}

}  // namespace

void build_date_transformer(qv::Module &mod) {
    py::object ndarray = mod.get("np").attr("ndarray"), list = qv::builtin("list");
    py::object t = py::bool_(true), none = py::none();
    mod.cls("DateTransformer", {mod.get("BaseEstimator"), mod.get("TransformerMixin")})
        .doc(kDoc)
        .method("__init__",
                {"self", arg("options", none), arg("delete_source_columns", t), arg("column_headers_list", none),
                 arg("missing_values_reference_list", none), arg("activate_flag", t),
                 arg("float32_processing_flag", t)},
                init)
        .method("fit",
                {"self", arg("X").annotate(ndarray), arg("y", none).annotate(ndarray),
                 arg("column_headers_list", none).annotate(list),
                 arg("missing_values_reference_list", none).annotate(list)},
                fit)
        .returns(py::str("DateTransformer"))
        .method("transform", {"self", arg("X").annotate(ndarray)}, transform)
        .returns(ndarray)
        .method("fit_transform", {"self", "X", arg("y", none), qv::starstar("fit_params")}, fit_transform)
        .method("__sklearn_tags__", {"self"},
                qv::compat::sklearn_tags(qv::compat::SklearnTags().allow_nan().string()))
        .method("__sklearn_is_fitted__", {"self"}, qv::compat::sklearn_is_fitted_when_set("num_rows"))
        .finish();
}

}  // namespace calendar_features
