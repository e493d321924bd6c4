// DateTransformer: detects the date columns in fit, adds their date parts
// through the aggregation driver, and keeps the leading columns and the
// generated columns that are not constant.
#include "date_transformer.hpp"

#include <memory>

#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/compat_dates.hpp"
#include "qv/compat_sklearn_tags.hpp"
#include "qv/date_parts.hpp"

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

// ---- fit_transform's aggregation, run once -----------------------------------
//
// scikit-learn's TransformerMixin.fit_transform ends in
// `self.fit(X, ...).transform(X)`: between fit's return and transform's call
// only `transform` is looked up on what fit returned. So fit, called straight
// from a frame running that code (as the mixin had it at load), on an object
// of exactly this class whose fit, transform and aggregation function are
// still those of the load, may hand the aggregation it made to that frame's
// transform instead of a second run, when the second run would give an equal
// result and do nothing else: the aggregation marked its result as made with
// no effect from plain arguments, and what fit does after it runs no code of
// the caller's (plain markers and switch; the headers are plain by that mark).
// transform takes the handover from this thread's state before anything else
// and uses it only when called from that very frame with the same self and X,
// while the settings the aggregation read are the same objects holding the
// same items; otherwise it runs the aggregation as always. Another thread's
// write to X in between is as if it landed after the aggregation read X.

// What the class's operations need of the load: the code of the mixin's
// fit_transform, and that of the wrappers scikit-learn put around transform
// (its output container), innermost first, each of which calls the next
// before anything else.
struct AtLoad {
    py::object mixin_code;  // empty: fit never hands over
    std::vector<py::object> transform_wrapper_codes;
};

const qv::BoundNames kHandoverNames{
    {"apply_date_aggregations", "get_constant_column_indices_missingvalues", "ColumnSelector", "DateTransformer.fit",
     "DateTransformer.transform"}};

constexpr const char *kHandoverKey = "quarvel_libs.calendar_features.fit_aggregation";
constexpr const char *kAggregationSettings[] = {"date_column_indices", "options", "delete_source_columns",
                                                "column_headers_list", "float32_processing_flag"};

// The settings as the aggregation reads them: each object, and the items of a list.
py::tuple settings_of(py::handle self) {
    py::list out;
    for (const char *name : kAggregationSettings) {
        py::object value = self.attr(name);
        out.append(value);
        out.append(PyList_CheckExact(value.ptr()) ? py::object(py::tuple(value)) : py::object(py::none()));
    }
    return py::tuple(out);
}

bool same_settings(const py::tuple &then, const py::tuple &now) {
    for (size_t i = 0; i < then.size(); ++i) {
        PyObject *a = then[i].ptr(), *b = now[i].ptr();
        if (i % 2 == 0 || a == Py_None || b == Py_None) {
            if (a != b) return false;
            continue;
        }
        if (PyTuple_GET_SIZE(a) != PyTuple_GET_SIZE(b)) return false;
        for (py::ssize_t k = 0; k < PyTuple_GET_SIZE(a); ++k)
            if (PyTuple_GET_ITEM(a, k) != PyTuple_GET_ITEM(b, k)) return false;
    }
    return true;
}

bool plain_markers(py::handle markers) {
    if (!PyList_CheckExact(markers.ptr()) && !PyTuple_CheckExact(markers.ptr())) return false;
    for (py::handle m : markers)
        if (!qv::is_plain_scalar(m.ptr())) return false;
    return true;
}

// The Python frame that called the running C++ function.
py::object calling_frame() {
    return py::reinterpret_borrow<py::object>(reinterpret_cast<PyObject *>(PyEval_GetFrame()));
}

PyObject *code_of(py::handle frame) {
    return qv::steal(reinterpret_cast<PyObject *>(PyFrame_GetCode(reinterpret_cast<PyFrameObject *>(frame.ptr()))))
        .ptr();
}

// The frame that called transform's wrappers, or an empty object when the
// caller is not that chain of wrappers.
py::object frame_beyond_wrappers(const AtLoad &at_load) {
    py::object frame = calling_frame();
    for (const py::object &code : at_load.transform_wrapper_codes) {
        if (!frame || code_of(frame) != code.ptr()) return py::object();
        frame = py::reinterpret_steal<py::object>(
            reinterpret_cast<PyObject *>(PyFrame_GetBack(reinterpret_cast<PyFrameObject *>(frame.ptr()))));
    }
    return frame;
}

void offer_handover(const Call &c, const AtLoad &at_load, py::handle X, const py::tuple &aggregated,
                    const py::tuple &settings) {
    py::handle self = c.self();
    py::object frame = calling_frame();
    if (!at_load.mixin_code || !frame) return;
    if (code_of(frame) != at_load.mixin_code.ptr()) return;
    if (reinterpret_cast<PyObject *>(Py_TYPE(self.ptr())) != c.defining_class().ptr()) return;
    if (!kHandoverNames.intact(c)) return;
    if (!plain_markers(self.attr("missing_values_reference_list")) || !qv::plain_truth(self.attr("activate_flag")))
        return;
    qv::put_in_thread_slot(kHandoverKey, py::make_tuple(frame, self, X, aggregated, settings));
}

// fit's aggregation when the handover is for this very call, else nullopt.
std::optional<py::tuple> handed_over(const Call &c, const AtLoad &at_load, py::handle X, const py::object &handover) {
    if (handover.is_none()) return std::nullopt;
    auto h = py::reinterpret_borrow<py::tuple>(handover);
    py::object frame = frame_beyond_wrappers(at_load);
    if (!frame || h[0].ptr() != frame.ptr() || h[1].ptr() != c.self().ptr() || h[2].ptr() != X.ptr())
        return std::nullopt;
    if (!same_settings(py::reinterpret_borrow<py::tuple>(h[4]), settings_of(c.self()))) return std::nullopt;
    return py::reinterpret_borrow<py::tuple>(h[3]);
}

py::object fit(Call &c, const AtLoad &at_load) {
    qv::take_from_thread_slot(kHandoverKey);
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
    const bool effect_free = qv::dates::take_effect_free_mark(aggregated);
    const py::tuple settings = effect_free ? settings_of(self) : py::tuple();
    auto done = [&] {
        if (effect_free) offer_handover(c, at_load, X, aggregated, settings);
        return py::reinterpret_borrow<py::object>(self);
    };
    py::object Y = aggregated[0], aggregated_headers = aggregated[1];
    py::object own_headers = self.attr("column_headers_list");
    if (py::len(aggregated_headers) == py::len(own_headers)) return done();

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
    return done();
}

py::object transform(Call &c, const AtLoad &at_load) {
    py::handle self = c.self(), X = c.arg("X");
    py::object handover = qv::take_from_thread_slot(kHandoverKey);
    if (Call::asserts_enabled() && !qv::eq(X.attr("ndim"), py::int_(2)))
        qv::raise(PyExc_AssertionError, "X should be 2 dimentional but given: " + qv::to_std(qv::str(X.attr("ndim"))) +
                                            " dimentions.");
    if (!qv::truthy(self.attr("activate_flag"))) return py::reinterpret_borrow<py::object>(X);

    std::optional<py::tuple> from_fit = handed_over(c, at_load, X, handover);
    handover = py::none();
    py::tuple aggregated = from_fit ? *from_fit : aggregate(c, X);
    from_fit.reset();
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
    auto at_load = std::make_shared<AtLoad>();
    py::object mixin_fit_transform = qv::attr_or_empty(mod.get("TransformerMixin"), "fit_transform");
    while (mixin_fit_transform && qv::has_attr(mixin_fit_transform, "__wrapped__"))
        mixin_fit_transform = mixin_fit_transform.attr("__wrapped__");
    if (mixin_fit_transform) at_load->mixin_code = qv::attr_or_empty(mixin_fit_transform, "__code__");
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
                [at_load](Call &c) { return fit(c, *at_load); })
        .returns(py::str("DateTransformer"))
        .method("transform", {"self", arg("X").annotate(ndarray)}, [at_load](Call &c) { return transform(c, *at_load); })
        .returns(ndarray)
        .method("__sklearn_tags__", {"self"},
                qv::compat::sklearn_tags(qv::compat::SklearnTags().allow_nan().string()))
        .method("__sklearn_is_fitted__", {"self"}, qv::compat::sklearn_is_fitted_when_set("num_rows"))
        .finish();
    // The wrappers scikit-learn's output containers put around transform, as built now.
    py::object layer = mod.get("DateTransformer").attr("__dict__")["transform"];
    while (!qv::is_function(layer) && qv::has_attr(layer, "__wrapped__")) {
        at_load->transform_wrapper_codes.insert(at_load->transform_wrapper_codes.begin(), layer.attr("__code__"));
        layer = layer.attr("__wrapped__");
    }
    if (!qv::is_function(layer)) at_load->mixin_code = py::object();
}

}  // namespace calendar_features
