// TransformBase: the registry that names and builds the engine's transforms,
// every answer read from the table in registry_table.hpp.
#include <map>
#include <string>

#include "../forge_core.hpp"
#include "registry_table.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

using registry::Builds;
using registry::Row;
using registry::Source;

// Builds a new list of str from a fixed array of C strings on each call, so callers may change it
// freely.
template <size_t N>
py::list names_list(const char *const (&names)[N]) {
    py::list out;
    for (const char *n : names) out.append(py::str(n));
    return out;
}

// `from <forge_addons> import <nine classes>`, run at each call as the
// statement would: an absent module or class is the statement's ImportError.
std::map<std::string, py::object> import_addon_classes() {
    std::map<std::string, py::object> classes;
    // Every addon class is imported on each call, even when the requested row does not use one, so
    // a missing addon fails every lookup.
    for (const char *name : registry::kAddonClasses) classes[name] = qv::import_from(registry::kAddonsModule, name);
    return classes;
}

// `trName == name` as the expression's truth value (trName's __eq__ first).
bool names_match(py::handle trName, const char *name) { return qv::compare_true(trName, py::str(name), Py_EQ); }

// Resolves the callable for a row according to its source. NewEstimator rows are instantiated with
// the row's keywords. The keyword list ends at the first null key, and each keyword's value is its
// text as a str or, when it has no text, its number as an int; e.g. key "k", no text, number 3
// gives k=3.
py::object operation(Call &c, const Row &row, const std::map<std::string, py::object> &addons) {
    switch (row.source) {
        case Source::NumpyFunction: return c.g("np").attr(row.op);
        case Source::FeatureFunction: return c.g("funcs").attr(row.op);
        case Source::ModuleClass: return c.g(row.op);
        case Source::AddonClass: return addons.at(row.op);
        case Source::NewEstimator: {
            py::dict kwargs;
            for (const registry::Keyword &k : row.keywords) {
                if (!k.key) break;
                kwargs[k.key] = k.text ? py::object(py::str(k.text)) : py::object(py::int_(k.number));
            }
            return c.g(row.op)(**kwargs);
        }
    }
    // This is reached only when row.source holds a value that no case above covers.
    throw std::logic_error("unknown registry source");
}

// New lists at every call: no two objects, nor two arguments, share one.
py::list datatypes_of(const registry::Argument &arg) {
    py::list out;
    out.append(py::str(arg.datatype));
    return out;
}

py::list constraints_of(Call &c, const registry::Argument &arg) {
    py::object checks = c.g("checks");
    py::list out;
    // The predicate list ends at the first null entry, and each name is looked up as an attribute
    // of the checks module.
    for (const char *predicate : arg.constraints) {
        if (!predicate) break;
        out.append(checks.attr(predicate));
    }
    return out;
}

// Builds the transform class that the row names with its callable and name, and forwards tgraph
// and apply_all as keywords. TA1 and TB1 take args[0], TA2 takes args[0] and args[1], TGen takes
// lists of the first arg_count args, and TAM takes only the function and the name.
py::object build(Call &c, const Row &row, py::object fun) {
    py::str name(row.name);
    py::handle tgraph = c.arg("tgraph"), apply_all = c.arg("apply_all");
    auto kw = [&](py::object cls, py::tuple positional) {
        return cls(*positional, py::arg("tgraph") = tgraph, py::arg("apply_all") = apply_all);
    };
    switch (row.builds) {
        case Builds::TA1:
            return kw(c.g("TA1"), py::make_tuple(fun, name, datatypes_of(row.args[0]), constraints_of(c, row.args[0])));
        case Builds::TB1:
            return kw(c.g("TB1"), py::make_tuple(fun, name, datatypes_of(row.args[0]), constraints_of(c, row.args[0])));
        case Builds::TA2:
            return kw(c.g("TA2"),
                      py::make_tuple(fun, name, datatypes_of(row.args[0]), constraints_of(c, row.args[0]),
                                     datatypes_of(row.args[1]), constraints_of(c, row.args[1])));
        case Builds::TGen: {
            py::list datatypes_list, feat_constraints_list;
            for (int i = 0; i < row.arg_count; ++i) {
                datatypes_list.append(datatypes_of(row.args[i]));
                feat_constraints_list.append(constraints_of(c, row.args[i]));
            }
            return kw(c.g("TGen"), py::make_tuple(fun, name, row.arg_count, datatypes_list, feat_constraints_list));
        }
        case Builds::TAM: return kw(c.g("TAM"), py::make_tuple(fun, name));
    }
    throw std::logic_error("unknown registry class");
}

py::object get_transform_obj(Call &c) {
    auto addons = import_addon_classes();
    py::handle trName = c.arg("trName");
    for (const Row &row : registry::kFactory)
        if (names_match(trName, row.name)) return build(c, row, operation(c, row, addons));
    return py::none();
}

py::object validated_transform_names(Call &c) {
    // The set removes duplicates, so the order of the kept names follows the set's iteration, not
    // the input. An unhashable entry raises here.
    PyObject *distinct = PySet_New(c.arg("list_names").ptr());
    if (!distinct) qv::throw_current();
    py::list values = py::reinterpret_steal<py::list>(PySequence_List(py::reinterpret_steal<py::object>(distinct).ptr()));
    if (!values) qv::throw_current();
    py::object all = c.g("TransformBase").attr("GetAllTransformNames")();
    py::list kept;
    // A name is kept only if it appears in GetAllTransformNames, which is looked up through
    // TransformBase on each call.
    for (py::handle v : values)
        if (qv::contains(all, v)) kept.append(v);
    return std::move(kept);
}

}}  // namespace

void build_TransformBase(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("TransformBase")
        .staticmethod("GetAllTransformNames", {}, [](Call &) -> py::object { return names_list(registry::kAllNames); })
        .staticmethod("GetAllUnaryTransformNames", {},
                      [](Call &) -> py::object { return names_list(registry::kUnaryNames); })
        .staticmethod("GetAllBinaryTransformNames", {},
                      [](Call &) -> py::object { return names_list(registry::kBinaryNames); })
        .staticmethod("GetCommutativeTransformNames", {},
                      [](Call &) -> py::object { return names_list(registry::kCommutativeNames); })
        .staticmethod("ValidatedTransformNames", {"list_names"}, validated_transform_names)
        .staticmethod("GetTransformObj", {"trName", qv::arg("tgraph", py::none()), qv::arg("apply_all", py::bool_(true))},
                      get_transform_obj)
        .finish();
}

}  // namespace forge_core
