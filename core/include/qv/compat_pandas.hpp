// Differences between the pandas lines the package supports (2.2+ and 3.x),
// absorbed here so that modules get one result on both. Each shim carries a
// machine-readable marker: `drop-when: pandas>=X` for a branch only older
// releases take, `needed-from: pandas>=X` for one that the newer line made
// necessary and that stays while that line is supported (with `drop-when: never`).
#pragma once

#include "qv/py.hpp"

namespace qv::compat {
namespace py = pybind11;

// The dtype pandas gives a column of texts: numpy's object dtype, or the
// default string dtype ("str", missing values as NaN) that pandas 3 infers
// where pandas 2 inferred object. The opt-in "string" dtype (missing values
// as pd.NA) is not counted: pandas 2 never compared it equal to "object".
// needed-from: pandas>=3.0
// drop-when: never
bool is_text_dtype(py::handle dtype);

// The array itself when numpy lets it be written, else a copy: under
// copy-on-write pandas 3 hands out its buffers as read-only views.
// needed-from: pandas>=3.0
// drop-when: never
py::object writable(py::handle array);

// frame.replace([nan, inf, -inf], 0) with pandas 2's result: a categorical
// column's missing entries stay missing (0 is no category, and pandas 3
// refuses to write it there) while its infinite categories still become 0.
// needed-from: pandas>=3.0
// drop-when: never
py::object replace_non_finite_with_zero(py::handle frame);

// frame.drop(labels, inplace=True, axis=0), without the warning pandas 3.1
// gives for the inplace keyword (to go in pandas 4, which will need another
// way to remove rows from the caller's own frame).
// needed-from: pandas>=3.1
// drop-when: never
void drop_rows_in_place(py::handle frame, py::handle labels);

// Whether pandas' grouped mean of a float64 column sums each group with
// numpy's add.reduceat over the rows in order (and divides by the row count)
// when the group codes ascend, missing keys first, and no value is NaN.
// Other inputs, and every input before pandas 3.1, go through pandas' own
// loop, a compensated sum.
// needed-from: pandas>=3.1
// drop-when: never
bool group_means_by_reduceat();

// frame[[labels]] once the labels' positions are known: the take that
// DataFrame.__getitem__ makes with them along the columns. pandas 2 makes it
// through its private _take_with_is_copy, which also marks the result as
// taken from frame (for the SettingWithCopy warning); pandas 3 through take.
// drop-when: pandas>=3.0
py::object take_columns_as_listed(py::handle frame, py::handle positions);

}  // namespace qv::compat
