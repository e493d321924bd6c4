// quarvel_libs.transformers.date_time.calendar_ops: the date aggregation
// driver.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "qv/date_parts.hpp"
#include "qv/qv.hpp"

namespace calendar_ops {
namespace py = pybind11;
using qv::Call;

// Where the extractors are made, recorded at load beside the module's own
// names: a chain runs in one pass only while its classes and their functions
// are those clock_parts made then.
constexpr const char *kClockParts = "quarvel_libs.transformers.date_time.clock_parts";

// The chain of extractors applied in one pass, or nullopt (nothing done) when
// the chain is not provably the one of the original extractors: each of
// exactly the class the part's name held at load, whose operations resolve as
// then (the caller has checked), built by those classes' own constructors.
// `native` tells whether every column was parsed and every part derived
// without pandas.
std::optional<py::object> run_chain_once(const Call &c, py::handle X, py::handle date_column_indices,
                                         const std::vector<py::object> &extractors,
                                         const std::vector<const qv::dates::Extractor *> &kinds, bool deleting,
                                         bool *native);

// apply_date_aggregations(X, date_column_indices, options, ...)
py::object apply_date_aggregations(Call &c);

}  // namespace calendar_ops
