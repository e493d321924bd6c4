// DateTransformer: detects the date columns in fit, adds their date parts
// through the aggregation driver, and keeps the leading columns and the
// generated columns that are not constant.
#include "date_transformer.hpp"

#include "qv/compat_dates.hpp"
#include "qv/compat_sklearn_tags.hpp"

namespace calendar_features {
namespace { namespace QV_FILE_NS {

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

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::handle headers = c.arg("column_headers_list"), markers = c.arg("missing_values_reference_list");
    require_list_or_none(headers, "column_headers_list");
    require_list_or_none(markers, "missing_values_reference_list");
    if (!headers.is_none()) self.attr("column_headers_list") = headers;
    if (!markers.is_none()) self.attr("missing_values_reference_list") = markers;
    self.attr("num_rows") = X.attr("shape")[py::int_(0)];
    self.attr("num_columns") = X.attr("shape")[py::int_(1)];
    if (!qv::truthy(self.attr("activate_flag"))) return py::reinterpret_borrow<py::object>(self);

    py::object detector = c.g("DateDatasetDetector")(
        X, c.arg("y"), py::arg("missing_values_reference_list") = self.attr("missing_values_reference_list"));
    detector.attr("detect")();
    self.attr("date_column_indices") = detector.attr("get_date_columns_indices")();

    py::tuple aggregated = aggregate(c, X);
    py::object Y = aggregated[0], aggregated_headers = aggregated[1];
    py::object own_headers = self.attr("column_headers_list");
    if (py::len(aggregated_headers) == py::len(own_headers)) return py::reinterpret_borrow<py::object>(self);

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
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    if (Call::asserts_enabled() && !qv::eq(X.attr("ndim"), py::int_(2)))
        qv::raise(PyExc_AssertionError, "X should be 2 dimentional but given: " + qv::to_std(qv::str(X.attr("ndim"))) +
                                            " dimentions.");
    if (!qv::truthy(self.attr("activate_flag"))) return py::reinterpret_borrow<py::object>(X);

    py::tuple aggregated = aggregate(c, X);
    py::object Y = aggregated[0], aggregated_headers = aggregated[1];
    py::object own_headers = self.attr("column_headers_list");
    if (py::len(aggregated_headers) == py::len(own_headers)) {
        self.attr("new_column_headers_list") = own_headers;
        self.attr("columns_added_flag") = py::bool_(false);
        return Y;
    }
    py::object selector = self.attr("column_selector");
    Y = selector.attr("fit_transform")(Y);
    py::list headers(c.g("transform_row")(selector, aggregated_headers));
    const bool added = py::len(headers) != py::len(own_headers);
    self.attr("new_column_headers_list") = added ? py::object(headers) : own_headers;
    self.attr("columns_added_flag") = py::bool_(added);
    return Y;
}

}}  // namespace

void build_date_transformer(qv::Module &mod) {
    using namespace QV_FILE_NS;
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
        .method("__sklearn_tags__", {"self"},
                qv::compat::sklearn_tags(qv::compat::SklearnTags().allow_nan().string()))
        .method("__sklearn_is_fitted__", {"self"}, qv::compat::sklearn_is_fitted_when_set("num_rows"))
        .finish();
}

}  // namespace calendar_features
