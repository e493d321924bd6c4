#include "qv/compat_holdout.hpp"

#include "qv/errors.hpp"

namespace qv::compat {

bool is_too_few_members_message(const std::string &message) {
    return message.find("The least populated class in y has only") != std::string::npos ||
           message.find("The least populated classes in y have only") != std::string::npos;
}

void assign_whole_columns(py::handle frame, py::handle columns, py::handle values) {
    // Column by column, so every column is matched by its own label and the
    // rows by the shared index (repeated labels included).
    for (py::handle label : columns) {
        py::object column = values[label];
        if (PyObject_SetItem(frame.ptr(), label.ptr(), column.ptr()) < 0) throw_current();
    }
}

}  // namespace qv::compat
