// quarvel_libs.sklearn.rapid_level_mapper: the module's encoding functions,
// their native passes over object columns, and the encoder class.
#pragma once

#include <pybind11/numpy.h>

#include <optional>

#include "qv/qv.hpp"

namespace rapid_level_mapper {
namespace py = pybind11;
using qv::Call;

// ---- native passes (lookup_kernels.cpp) --------------------------------
// Each returns std::nullopt, before any side effect, when its proof does not
// cover the input; the caller then takes the interpreter's route.

// The membership of each entry of `values` in the set `uniques_set`, as a
// boolean array, whether every entry is a member and, when not, set(values).
struct Membership {
    py::array mask;
    bool all_members;
    py::object values_set;
};
std::optional<Membership> membership_of_plain(const Call &c, py::handle values, py::handle uniques_set);

// The codes table[v] of every entry, as the int64 array that numpy makes of
// the list of looked-up values. A value absent from the table raises the
// lookup's KeyError.
std::optional<py::array> lookup_codes_of_plain(const Call &c, py::handle values, py::handle table);


// ---- the module's functions (encode_functions.cpp) ----------------------
// {u: position} over the entries of `uniques`; a repeated entry keeps its last position.
py::dict positions_table(py::handle uniques);
py::object original_encode_check_unknown(Call &c);
py::object original_encode_numpy(Call &c);
py::object fast_encode_python(Call &c);
py::object fast_encode(Call &c);

// ---- the class (rapid_level_mapper.cpp) ----------------------------------
void build_rapid_level_mapper(qv::Module &mod);

}  // namespace rapid_level_mapper
