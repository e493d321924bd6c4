// Methods whose signature carries a return annotation, which
// ClassBuilder::method has no slot for.
#pragma once

#include "qv/module.hpp"

namespace qv {

// A method of class `class_name` with `returns` as its return annotation. Put
// it in the namespace with ClassBuilder::attr, and after finish() hand it the
// class with set_defining_class so that super() inside it works.
py::object annotated_method(Module &mod, const char *class_name, const char *name, Params params,
                            py::object returns, Impl impl, bool abstract = false);

}  // namespace qv
