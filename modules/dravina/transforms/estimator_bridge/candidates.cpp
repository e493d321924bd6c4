// Random capping of candidate lists and candidate spaces.
#include "bridge.hpp"
#include "qv/arrays.hpp"

namespace bridge {
namespace { namespace QV_FILE_NS {

// Only a cap whose type is named int cuts: bool, numpy integers and floats do not.
bool cap_cuts(py::handle cap) { return qv::eq(cap.attr("__class__").attr("__name__"), py::str("int")); }

bool within_cap(py::handle n, py::handle cap) { return qv::compare_bool(n, cap, Py_LE); }

// cap distinct positions of range(n), ascending.
py::object draw_positions(Call &c, py::handle n, py::handle cap) {
    py::object positions = c.self().attr("rng").attr("choice")(c.g("range")(n), cap, py::arg("replace") = false);
    positions.attr("sort")();
    return positions;
}

// [candidates[i] for i in positions]; a plain list indexed by native intp
// positions in range is read directly, anything else goes through __getitem__.
py::list take_positions(py::handle candidates, py::handle positions) {
    py::list kept;
    if (PyList_CheckExact(candidates.ptr()) && qv::is_exact_ndarray(positions) &&
        py::isinstance<py::array_t<py::ssize_t>>(positions)) {
        qv::ArrayView view(positions);
        if (view.ndim() == 1) {
            for (py::ssize_t k = 0; k < view.size(); ++k) {
                py::ssize_t i = view.val1<py::ssize_t>(k);
                if (i >= 0 && i < PyList_GET_SIZE(candidates.ptr()))
                    kept.append(PyList_GET_ITEM(candidates.ptr(), i));
                else
                    kept.append(candidates[view.array()[py::int_(k)]]);
            }
            return kept;
        }
    }
    for (py::handle i : positions) kept.append(candidates[i]);
    return kept;
}

}}  // namespace

py::object reduce_count_of_candidates(Call &c) {
    using namespace QV_FILE_NS;
    py::handle candidates = c.arg("candidates"), cap = c.arg("max_feature_generate_one_node");
    if (!cap_cuts(cap)) return py::reinterpret_borrow<py::object>(candidates);
    Py_ssize_t size = PyObject_Size(candidates.ptr());
    if (size < 0) qv::throw_current();
    py::int_ n(size);
    if (within_cap(n, cap)) return py::reinterpret_borrow<py::object>(candidates);
    return take_positions(candidates, draw_positions(c, n, cap));
}

// Never enumerates the space: only the drawn positions are decoded.
py::object reduce_count_of_candidates_from_search_space_descriptor(Call &c) {
    using namespace QV_FILE_NS;
    py::handle tree_desc = c.arg("tree_desc"), cap = c.arg("max_feature_generate_one_node");
    if (!cap_cuts(cap)) return py::none();
    if (within_cap(tree_desc.attr("get_size")(), cap)) return py::none();
    py::list kept;
    for (py::handle i : draw_positions(c, tree_desc.attr("get_size")(), cap))
        kept.append(tree_desc.attr("get_candidate")(i));
    return std::move(kept);
}

}  // namespace bridge
