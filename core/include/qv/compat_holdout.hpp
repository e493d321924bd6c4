// Releases of scikit-learn and pandas that changed what the holdout, sampling
// and outlier utilities rely on; each shim keeps the behaviour they were
// written against.
#pragma once

#include "qv/py.hpp"

#include <string>

namespace qv::compat {
namespace py = pybind11;

// Whether a stratified split's error says a class has too few members:
// "The least populated classes in y have only ..." (scikit-learn 1.6 on), or
// the older "The least populated class in y has only ...", which scikit-learn
// now only warns with but a stand-in split function may still raise.
// drop-when: never
bool is_too_few_members_message(const std::string &message);

// frame.loc[:, columns] = values, with the silent upcast pandas 1.x and 2.0
// made when values hold NaN for an integer column (pandas 2.1 warns, 3.0
// refuses): each listed column is replaced by its new values, in place on the
// frame object. `values` is a frame of the same index and the listed columns.
// Can go only if integer columns are meant to keep their dtype (they cannot hold NaN).
// drop-when: never
void assign_whole_columns(py::handle frame, py::handle columns, py::handle values);

}  // namespace qv::compat
