// Raw outputs of the engine's functions and estimators made numpy arrays.
#include "converted_output.hpp"

#include <string>

#include "qv/compat_pandas.hpp"

namespace forge_core::converted {
namespace { namespace QV_FILE_NS {

// Matches on the class __name__ alone, so a subclass with a different name falls through to the
// later cases.
std::string type_name(py::handle h) { return qv::to_std(h.get_type().attr("__name__")); }

// Adds a trailing axis of length 1, for example shape (n,) becomes (n, 1).
py::object trailing_axis(py::handle values) {
    return qv::getitem(values, py::make_tuple(py::ellipsis(), py::none()));
}

py::ssize_t ndim(py::handle values) { return py::cast<py::ssize_t>(values.attr("ndim")); }

// Only the first two entries of the tuple are used. They go through
// TGen.get_df_from_tuple_of_series, and the frame's values are made writable.
py::object series_pair(Call &c, py::handle result) {
    py::list pair;
    pair.append(result[py::int_(0)]);
    pair.append(result[py::int_(1)]);
    return qv::compat::writable(c.g("TGen").attr("get_df_from_tuple_of_series")(pair).attr("values"));
}

}}  // namespace

py::object dense_if_sparse(py::handle out) {
    using namespace QV_FILE_NS;
    // Known array, pandas and tuple types, and anything without toarray, are returned unchanged.
    std::string kind = type_name(out);
    if (kind == "ndarray" || kind == "Series" || kind == "DataFrame" || kind == "tuple" ||
        !py::hasattr(out, "toarray"))
        return py::reinterpret_borrow<py::object>(out);
    return out.attr("toarray")();
}

py::object to_array(Call &c, py::handle result, bool tuple_of_arrays) {
    using namespace QV_FILE_NS;
    // csr_matrix densifies first. Any type not matched below also falls through to toarray.
    std::string kind = type_name(result);
    if (kind == "csr_matrix") return result.attr("toarray")();
    if (kind == "tuple") {
        if (!tuple_of_arrays || type_name(result[py::int_(0)]) == "Series") return series_pair(c, result);
        py::list parts;
        // One-dimensional entries become single columns before concatenation along axis 1. For
        // example, (n,) and (n, 2) give (n, 3).
        for (py::handle e : result) parts.append(ndim(e) == 1 ? trailing_axis(e) : py::reinterpret_borrow<py::object>(e));
        return c.g("np").attr("concatenate")(parts, 1);
    }
    if (kind == "ndarray") return py::reinterpret_borrow<py::object>(result);
    // pandas' own buffers: the engine cleans what it returns in place.
    if (kind == "DataFrame") return qv::compat::writable(result.attr("values"));
    if (kind == "Series") return trailing_axis(qv::compat::writable(result.attr("values")));
    return result.attr("toarray")();
}

py::ssize_t output_count(py::handle values) {
    using namespace QV_FILE_NS;
    // One-dimensional values count as one output. Otherwise shape[1] is used.
    if (ndim(values) == 1) return 1;
    return py::cast<py::ssize_t>(values.attr("shape")[py::int_(1)]);
}

py::object as_column(py::handle values) {
    using namespace QV_FILE_NS;
    if (ndim(values) == 1) return trailing_axis(values);
    return py::reinterpret_borrow<py::object>(values);
}

}  // namespace forge_core::converted
