// The classes of quarvel_libs.dravina.transforms.forge_addons, one file each,
// bound by module.cpp in load order, and the few steps they share.
#pragma once

#include <optional>
#include <string>

#include "qv/qv.hpp"
#include "qv/uid.hpp"

namespace addons {
namespace py = pybind11;
using qv::Call;

// The alias under which the module holds quarvel_libs.utils.column_checks.
constexpr const char *kColumnChecks = "col_checks";

using qv::uid_text;

// X[:, i]
py::object column(py::handle X, py::handle i);
// pd.DataFrame(X), through the module's `pd`.
py::object as_frame(const Call &c, py::handle X);
// The fitted table looked up by every value of x; unseen values give NaN.
py::object lookup_or_nan(const Call &c, py::handle table, py::handle x);

// Native passes for float64 and int64 keys (number_tables.cpp); nullopt
// sends the caller to the pandas path.
std::optional<py::object> counts_of_numbers(const Call &c, py::handle X);
std::optional<py::object> means_of_numbers(const Call &c, py::handle X);
std::optional<py::object> lookup_numbers(const Call &c, py::handle table, py::handle x);

// StringLabeler's per-row label kernels (label_maps.cpp).
py::object get_label_map(Call &c);
py::object get_labels(Call &c);
// get_label_map of a non-empty 1-D object ndarray holding only exact str;
// nullopt for any other column, before anything is done.
std::optional<py::dict> exact_str_label_map(py::handle column);

void build_imputer_wrapper(qv::Module &mod);
void build_string_labeler(qv::Module &mod);
void build_frequency(qv::Module &mod);
void build_pair(qv::Module &mod);
void build_group_by(qv::Module &mod);
void build_nxor(qv::Module &mod);
void build_cluster_dbscan(qv::Module &mod);
void build_isolation_forest_anomaly(qv::Module &mod);
void build_to_values(qv::Module &mod);

}  // namespace addons
