// The chain of extractors in one pass: each date column parsed once, the
// result assembled once.
#include <cstdlib>
#include <map>

#include "calendar_ops.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/date_parts.hpp"
#include "qv/object_stack.hpp"

namespace calendar_ops {

namespace { namespace QV_FILE_NS {

// The part an extractor derives, when it was built by its class's original
// constructor (the caller has checked the class) with the positions given,
// so that it holds its class's function of clock_parts' load.
std::optional<qv::dates::Part> original_part(const Call &c, py::handle extractor, const qv::dates::Extractor &kind,
                                             py::handle indices) {
    if (reinterpret_cast<PyObject *>(Py_TYPE(extractor.ptr())) != c.g(kind.class_name).ptr()) return std::nullopt;
    if (extractor.attr("cols_to_be_transformed").ptr() != indices.ptr()) return std::nullopt;
    if (qv::truthy(extractor.attr("pass_x_and_col_ref_only"))) return std::nullopt;
    const std::string function = std::string(kClockParts) + "." + kind.function_name;
    if (!qv::is_bound_at_load(c, function.c_str(), extractor.attr("func"))) return std::nullopt;
    return kind.part;
}

// Positions as plain non-negative integers inside the width, or nullopt.
std::optional<std::vector<py::ssize_t>> plain_positions(py::handle indices, py::ssize_t width) {
    if (!PyList_CheckExact(indices.ptr())) return std::nullopt;
    std::vector<py::ssize_t> positions;
    for (py::handle item : indices) {
        if (!PyLong_CheckExact(item.ptr())) return std::nullopt;
        const long long v = PyLong_AsLongLong(item.ptr());
        if (v == -1 && PyErr_Occurred()) {
            PyErr_Clear();
            return std::nullopt;
        }
        if (v < 0 || v >= width) return std::nullopt;
        positions.push_back(static_cast<py::ssize_t>(v));
    }
    if (positions.empty()) return std::nullopt;
    return positions;
}

}}  // namespace

// The chain runs, extractor by extractor and position by position,
// func(column) = derive(part, parse(column)) and stacks it onto the array in
// hand; only the last extractor deletes the positions. The columns at the
// positions stay in place, holding the same objects, until that deletion, so
// one parse per position gives every extractor its parsed values; stacking
// onto an object array turns each value into its Python object whichever the
// order, so one assembly of the kept columns and the derived values gives the
// same cells. The calls run in the chain's order, so a failure is the one the
// chain would meet first.
std::optional<py::object> run_chain_once(const Call &c, py::handle X, py::handle date_column_indices,
                                         const std::vector<py::object> &extractors,
                                         const std::vector<const qv::dates::Extractor *> &kinds, bool deleting,
                                         bool *native) {
    using namespace QV_FILE_NS;
    *native = false;
    if (!qv::is_object_array(X) || extractors.empty() || kinds.size() != extractors.size()) return std::nullopt;
    py::array array = py::reinterpret_borrow<py::array>(X);
    if (array.ndim() != 2) return std::nullopt;
    auto positions = plain_positions(date_column_indices, array.shape(1));
    if (!positions) return std::nullopt;
    std::vector<qv::dates::Part> parts;
    for (size_t i = 0; i < extractors.size(); ++i) {
        auto part = kinds[i] ? original_part(c, extractors[i], *kinds[i], date_column_indices) : std::nullopt;
        if (!part) return std::nullopt;
        parts.push_back(*part);
    }

    py::object cp = qv::module_at_load(c, kClockParts);
    if (cp.is_none()) return std::nullopt;
    qv::dates::Libraries libs{cp.attr("np"), cp.attr("pd"), cp.attr("datetime")};
    py::object all_rows = qv::full_slice();
    const py::ssize_t n = array.shape(0), width = array.shape(1);
    std::vector<py::ssize_t> kept;
    for (py::ssize_t j = 0; j < width; ++j) {
        bool source = false;
        for (py::ssize_t p : *positions) source = source || p == j;
        if (!(deleting && source)) kept.push_back(j);
    }
    // The steps' column_stack keeps X's memory order, and np.delete of several
    // positions selects by a mask: either leaves a Fortran-ordered array.
    const bool by_mask = deleting && positions->size() > 1;
    const bool fortran_x = width != 1 && std::abs(array.strides(1)) > std::abs(array.strides(0));
    const bool fortran = n > 1 && (by_mask || fortran_x);
    std::vector<std::unique_ptr<qv::ColumnSource>> columns;
    columns.push_back(qv::object_columns(X, std::move(kept)));
    struct Parsed {
        py::object values;
        std::shared_ptr<qv::dates::ParsedTimes> nanoseconds;  // null: fields through pandas
    };
    std::map<py::ssize_t, Parsed> parsed;
    bool all_native = true;
    for (qv::dates::Part part : parts) {
        for (py::ssize_t p : *positions) {
            auto found = parsed.find(p);
            if (found == parsed.end()) {
                bool parsed_natively = false;
                py::object values = qv::dates::parse(libs, X[py::make_tuple(all_rows, p)], &parsed_natively);
                all_native = all_native && parsed_natively;
                found = parsed.emplace(p, Parsed{values, qv::dates::parsed_nanoseconds(libs, values)}).first;
            }
            std::unique_ptr<qv::ColumnSource> column;
            if (found->second.nanoseconds) column = qv::dates::part_column(part, found->second.nanoseconds);
            if (!column) {
                all_native = false;
                column = qv::array_column(qv::dates::derive(part, libs, found->second.values), n);
            }
            columns.push_back(std::move(column));
        }
    }
    py::object stacked = qv::stack_columns(n, columns, fortran ? qv::MemoryOrder::Fortran : qv::MemoryOrder::C);
    *native = all_native;
    return stacked;
}

}  // namespace calendar_ops
