// Instance identifiers of the engine's transforms: a text ending in a fresh
// uuid4, drawn through the calling module's `uuid`, so a caller who rebinds
// that name is obeyed.
#pragma once

#include <string>

#include "qv/function.hpp"

namespace qv {

// head + str(uuid.uuid4()), head a str (or an object whose + does the same).
py::object uid_text(const Call &c, py::handle head);
py::object uid_text(const Call &c, const std::string &head);

}  // namespace qv
