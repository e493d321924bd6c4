// Column access and the lookup of fitted per-value tables.
#include "addons.hpp"

namespace addons {

py::object column(py::handle X, py::handle i) {
    return X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), i)];
}

py::object as_frame(const Call &c, py::handle X) { return c.g("pd").attr("DataFrame")(X); }

// A label selection (`table[x]`) raises KeyError for a value unseen at fit and
// reads a boolean key column as a mask; reindex looks every value up as a
// label and gives NaN where it is unknown, so a fitted table serves new data.
py::object lookup_or_nan(const Call &c, py::handle table, py::handle x) {
    py::object is_list_like = c.g("pd").attr("api").attr("types").attr("is_list_like");
    if (!qv::truthy(is_list_like(x))) return table[x];
    if (auto found = lookup_numbers(c, table, x)) return *found;
    return table.attr("reindex")(x);
}

}  // namespace addons
