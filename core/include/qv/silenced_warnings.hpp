// A call with chosen Python warnings silenced, as
// `with warnings.catch_warnings(): warnings.filterwarnings("ignore", ...)`.
#pragma once

#include "qv/py.hpp"

#include <functional>
#include <initializer_list>

namespace qv {
namespace py = pybind11;

// A warning to silence: the start of its message (a regular expression, as
// filterwarnings reads it) and its category.
struct SilencedWarning {
    const char *message;
    PyObject *category;
};

// body(), with the given warnings ignored and every other filter as it was.
py::object with_warnings_silenced(std::initializer_list<SilencedWarning> warnings,
                                  const std::function<py::object()> &body);

}  // namespace qv
