/*
 * Builds a method object for make_function, filling its name, module, globals, abstract flag and
 * return annotation from the arguments.
 */
#include "qv/annotated.hpp"

namespace qv {

py::object annotated_method(Module &mod, const char *class_name, const char *name, Params params,
                            py::object returns, Impl impl, bool abstract) {
    FunctionSpec spec;
    spec.name = name;
    // Class-qualified, so "Foo" and "fit" give "Foo.fit".
    spec.qualname = std::string(class_name) + "." + name;
    spec.module = mod.name();
    spec.params = std::move(params);
    spec.impl = std::move(impl);
    spec.globals = mod.globals();
    spec.abstract = abstract;
    spec.return_annotation = std::move(returns);
    return make_function(std::move(spec));
}

}  // namespace qv
