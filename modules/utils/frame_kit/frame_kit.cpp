// quarvel_libs.utils.frame_kit: dtype-name vocabulary and data-frame helpers.
#include "qv/frame_kit_parts.hpp"
#include "qv/qv.hpp"

namespace { namespace QV_FILE_NS {

using qv::Call;
namespace py = pybind11;

// NaN is replaced first, then inf, then -inf, each with 0. A column with neither NaN nor inf comes
// back as given. The NaN path also clears infinities, so [nan, inf, 2.0] becomes [0, 0, 2.0]. The
// isinf test runs only when no NaN was found.
py::object replace_nan_and_inf(Call &c) {
    py::handle col = c[0];
    py::object np = c.g("np");
    py::int_ zero(0);
    // np.nan / np.inf are read only on the paths that replace, as a rebound np
    // may lack them when the column is clean.
    auto replace_infinities = [&](py::object r) {
        py::object inf = np.attr("inf");
        r = r.attr("replace")(inf, zero);
        // -inf is made by negating np.inf, so it has the type of np.inf. A failed negation raises
        // the pending Python error.
        py::object neg_inf = py::reinterpret_steal<py::object>(PyNumber_Negative(inf.ptr()));
        if (!neg_inf) qv::throw_current();
        return r.attr("replace")(neg_inf, zero);
    };
    if (qv::truthy(np.attr("isnan")(col).attr("any")()))
        return replace_infinities(col.attr("replace")(np.attr("nan"), zero));
    if (qv::truthy(np.attr("isinf")(col).attr("any")()))
        return replace_infinities(py::reinterpret_borrow<py::object>(col));
    return py::reinterpret_borrow<py::object>(col);
}

// Returns False at the first column whose dtype is not among FrameKit.NumericDataTypes(), which is
// read again for each column. A frame without columns gives True. A failure inside the test is
// logged together with the column names and the column.
py::object all_feats_numeric(Call &c) {
    py::handle df = c[0];
    py::object columns = df.attr("columns");
    for (py::handle col : columns) {
        bool numeric = qv::guarded(
            [&] {
                py::object dtype = df[col].attr("dtype");
                py::object numeric_names = c.g("FrameKit").attr("NumericDataTypes")();
                return qv::contains(numeric_names, dtype);
            },
            [&](py::handle e) {
                qv::log_error_exc(c, py::str(""), e);
                qv::log_debug(c, [&] { return df.attr("columns"); });
                qv::log_debug(c, [&] { return py::object(df[col]); });
            });
        if (!numeric) return py::bool_(false);
    }
    return py::bool_(true);
}

}}  // namespace

QV_MODULE(frame_kit, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    mod.import("logging");
    mod.import("random");
    mod.import_as("numpy", "np");
    mod.set("logger", qv::package_logger());

    // column_checks reaches FloatDataTypes and NumericDataTypes through this class by name.
    mod.cls("FrameKit")
        .staticmethod("NumericDataTypes", {}, qv::numeric_data_types)
        .staticmethod("IntDataTypes", {}, qv::int_data_types)
        .staticmethod("FloatDataTypes", {}, qv::float_data_types)
        .staticmethod("get_basic_types", {"cat"}, qv::get_basic_types)
        .staticmethod("replace_nan_and_inf", {"col"}, replace_nan_and_inf)
        .staticmethod("all_feats_numeric", {"df"}, all_feats_numeric)
        .staticmethod("get_unique_column_name", {"proposed_name", "existing_name_list"}, qv::get_unique_column_name)
        .finish();
}
