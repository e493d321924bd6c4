// The registry's own table, as plain Python data, so the tests iterate the
// very rows TransformBase reads.
#include "qv/qv.hpp"

#include "../../../../modules/dravina/transforms/forge_core/transforms/registry_table.hpp"

namespace py = pybind11;
using namespace forge_core::registry;

namespace { namespace QV_FILE_NS {

// Gives each Builds value the label the tests compare against; a value outside the switch falls
// through to "?".
const char *builds_name(Builds b) {
    switch (b) {
        case Builds::TA1: return "TA1";
        case Builds::TA2: return "TA2";
        case Builds::TB1: return "TB1";
        case Builds::TGen: return "TGen";
        case Builds::TAM: return "TAM";
    }
    return "?";
}

// Gives each Source value its label string; a value not listed in the switch falls through to "?".
const char *source_name(Source s) {
    switch (s) {
        case Source::NumpyFunction: return "numpy";
        case Source::FeatureFunction: return "forge_funcs";
        case Source::ModuleClass: return "module_class";
        case Source::AddonClass: return "forge_addons";
        case Source::NewEstimator: return "new_estimator";
    }
    return "?";
}

// N comes from the array type, so the whole fixed array is copied into the list and no length is
// passed.
template <size_t N>
py::list names(const char *const (&list)[N]) {
    py::list out;
    for (const char *n : list) out.append(n);
    return out;
}

py::dict row_dict(const Row &row) {
    py::dict d;
    d["name"] = row.name;
    d["builds"] = builds_name(row.builds);
    d["source"] = source_name(row.source);
    d["op"] = row.op;
    d["arg_count"] = row.arg_count;
    py::list datatypes, constraints;
    // Only the first arg_count entries of args are read. Each argument's constraint list drops
    // null pointers, so an argument without constraints gives an empty list.
    for (int i = 0; i < row.arg_count; ++i) {
        datatypes.append(row.args[i].datatype);
        py::list fcs;
        for (const char *p : row.args[i].constraints)
            if (p) fcs.append(p);
        constraints.append(fcs);
    }
    d["datatypes"] = datatypes;
    d["constraints"] = constraints;
    py::dict kwargs;
    // Keywords with a null key are skipped. Text, when present, becomes a str; otherwise the
    // number becomes an int.
    for (const Keyword &k : row.keywords)
        if (k.key) kwargs[k.key] = k.text ? py::object(py::str(k.text)) : py::object(py::int_(k.number));
    d["keywords"] = kwargs;
    return d;
}

}}  // namespace

QV_MODULE(qv_registry_table, m) {
    using namespace QV_FILE_NS;
    qv::Module mod(m);
    py::list rows;
    // FACTORY keeps the order of kFactory, one dict per row.
    for (const Row &row : kFactory) rows.append(row_dict(row));
    mod.set("FACTORY", rows);
    py::dict lists;
    lists["GetAllTransformNames"] = names(kAllNames);
    lists["GetAllUnaryTransformNames"] = names(kUnaryNames);
    lists["GetAllBinaryTransformNames"] = names(kBinaryNames);
    lists["GetCommutativeTransformNames"] = names(kCommutativeNames);
    mod.set("NAME_LISTS", lists);
    mod.set("ADDON_CLASSES", names(kAddonClasses));
}
