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

// What the driver knows of the extractors as clock_parts made them, recorded
// when the module is loaded, to tell them from rebound or patched ones.
struct Originals {
    py::module_ clock_parts;
    struct Entry {
        py::object cls, func;
        qv::dates::Part part;
    };
    std::vector<Entry> extractors;
    // The base operations a chain of extractors runs through.
    std::vector<std::pair<const char *, py::object>> operations;
    // Every class of the extractors' lineage with its own __init__ (None when
    // it has none) and its method resolution order.
    struct Constructor {
        py::object cls, init, mro;
    };
    std::vector<Constructor> constructors;

    static std::shared_ptr<Originals> record();
    const Entry *find(py::handle cls) const;
    // Building an extractor still only runs the constructors recorded here.
    bool constructors_intact() const;
};

// The chain of extractors applied in one pass, or nullopt (nothing done) when
// the chain is not provably the one of the original extractors. `native` tells
// whether every column was parsed and every part derived without pandas.
std::optional<py::object> run_chain_once(const Originals &originals, py::handle X, py::handle date_column_indices,
                                         const std::vector<py::object> &extractors, bool deleting, bool *native);

// apply_date_aggregations(X, date_column_indices, options, ...)
qv::Impl apply_date_aggregations(std::shared_ptr<Originals> originals);

}  // namespace calendar_ops
