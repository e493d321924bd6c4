// The engine's own data-type helpers and JSON column descriptions.
#include "forge_core.hpp"
#include "qv/arrays.hpp"
#include "qv/frame_kit_parts.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// Concatenates, in input order, what FrameKit.get_basic_types returns for each entry of datatypes;
// FrameKit is looked up in the module globals at each call. Duplicates are kept and an empty input
// gives an empty list.
py::object resolve_basic_datatypes(Call &c) {
    py::list resolved;
    for (py::handle word : c.arg("datatypes")) {
        py::object types = c.g("FrameKit").attr("get_basic_types")(word);
        // In-place add on a list extends it with any iterable, like `resolved += types`; the
        // reference it returns is the same list and is released at once.
        PyObject *r = PyNumber_InPlaceAdd(resolved.ptr(), types.ptr());
        if (!r) qv::throw_current();
        Py_DECREF(r);
    }
    return std::move(resolved);
}

// In place: callers keep using the object they passed.
py::object replace_nan_and_inf(Call &c) {
    py::handle col = c.arg("col");
    // np.isinf matches both signs, so NaN, inf and -inf all become 0 through boolean-mask
    // assignment; a test with no match writes nothing.
    for (const char *test : {"isnan", "isinf"}) {
        py::object np = c.g("np");
        py::object found = np.attr(test)(col);
        if (!qv::truthy(found.attr("any")())) continue;
        if (PyObject_SetItem(col.ptr(), found.ptr(), py::int_(0).ptr()) < 0) qv::throw_current();
    }
    return py::reinterpret_borrow<py::object>(col);
}

// Checks columns by position with df[:, i] and stops at the first dtype outside
// FrameKit.NumericDataTypes(); a frame of width 0 gives True.
py::object all_feats_numeric(Call &c) {
    py::handle df = c.arg("df");
    py::ssize_t width = py::cast<py::ssize_t>(df.attr("shape")[py::int_(1)]);
    for (py::ssize_t i = 0; i < width; ++i) {
        py::tuple at = py::make_tuple(py::slice(py::none(), py::none(), py::none()), i);
        bool numeric;
        try {
            py::object dtype = qv::in_native_order(df[at].attr("dtype"));
            numeric = qv::contains(c.g("FrameKit").attr("NumericDataTypes")(), dtype);
        } catch (py::error_already_set &e) {
            // Errors outside the exception family propagate without logging.
            if (!qv::is_exception_family(e.value())) throw;
            // Reading the column again is part of the record: when the
            // indexing was what failed, that second failure is the one raised.
            py::object column = df[at];
            c.g("logger").attr("debug")(column);
            throw;
        }
        if (!numeric) return py::bool_(false);
    }
    return py::bool_(true);
}

// With the module's tokens this gives {'featureName': str(name), 'type': 'feature'}.
py::object get_json_for_name(Call &c) {
    py::dict json;
    json["featureName"] = qv::str(c.arg("name"));
    json[c.g("JSON_TYPE_TOKEN")] = c.g("JSON_TYPE_FEATURE_VALUE");
    return std::move(json);
}

// Each name gets its entry from name_to_json_map when present, else a fresh feature description;
// that default is built for every name, found or not, since it is an argument to get.
py::object build_json_objects(Call &c) {
    py::handle map = c.arg("name_to_json_map");
    py::list out;
    for (py::handle name : c.arg("names")) {
        py::object feature = c.g("FrameKit").attr("get_json_for_name")(name);
        out.append(map.attr("get")(name, feature));
    }
    return std::move(out);
}

}}  // namespace

void build_resolve_basic_datatypes(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.def("resolve_basic_datatypes", {"datatypes"}, resolve_basic_datatypes);
}

void build_FrameKit(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("FrameKit")
        .staticmethod("NumericDataTypes", {}, qv::numeric_data_types)
        .staticmethod("IntDataTypes", {}, qv::int_data_types)
        .staticmethod("FloatDataTypes", {}, qv::float_data_types)
        .staticmethod("get_basic_types", {"cat"}, qv::get_basic_types)
        .staticmethod("replace_nan_and_inf", {"col"}, replace_nan_and_inf)
        .staticmethod("all_feats_numeric", {"df"}, all_feats_numeric)
        .staticmethod("get_unique_column_name", {"proposed_name", "existing_name_list"}, qv::get_unique_column_name)
        .staticmethod("get_json_for_name", {"name"}, get_json_for_name)
        .staticmethod("build_json_objects", {"names", "name_to_json_map"}, build_json_objects)
        .finish();
}

}  // namespace forge_core
