/*
 * Builds identifier text by appending a fresh uuid4 string to a head using Python's +, so a str
 * head gets a 36-character suffix.
 */
#include "qv/uid.hpp"

#include "qv/errors.hpp"
#include "qv/pyops.hpp"

namespace qv {

py::object uid_text(const Call &c, py::handle head) {
    py::str drawn = str(c.g("uuid").attr("uuid4")());
    PyObject *joined = PyNumber_Add(head.ptr(), drawn.ptr());
    if (!joined) throw_current();
    return py::reinterpret_steal<py::object>(joined);
}

py::object uid_text(const Call &c, const std::string &head) { return uid_text(c, py::str(head)); }

}  // namespace qv
