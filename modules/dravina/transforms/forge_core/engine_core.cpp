/*
 * Selects the given columns of X while keeping every row.
 */
#include "engine_core.hpp"

namespace forge_core {

py::object select_columns(py::handle X, py::handle columns) {
    return qv::getitem(X, py::make_tuple(qv::full_slice(), columns));
}

}  // namespace forge_core
