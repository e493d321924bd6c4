// The instance identifiers of the module's named transforms.
#include "addons.hpp"

namespace addons {

py::str uid_text(const Call &c, const std::string &prefix) {
    return py::str(prefix) + qv::str(c.g("uuid").attr("uuid4")());
}

}  // namespace addons
