// TAM: one estimator fitted on the whole table.
#include <string>

#include "../engine_protocol.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

py::object init(Call &c) {
    engine::construct(c, {"tans_class", "name", "tgraph", "apply_all", "col_names", "col_dtypes", "col_as_json_objects"});
    py::handle tans_class = c.arg("tans_class");
    // When name is None, self.name becomes the __name__ of tans_class's type, and transform uses
    // it as the prefix of every output column.
    c.self().attr("name") = engine::if_none(c.arg("name"), [&] { return tans_class.get_type().attr("__name__"); });
    engine::set_identity(c, "TAM-", c.arg("name"));
    return py::none();
}

// Returns the ids of every column in order; a width of 3 gives (0, 1, 2).
py::tuple all_columns(py::handle df) {
    py::ssize_t width = engine::width_of(df);
    py::tuple ids(width);
    for (py::ssize_t j = 0; j < width; ++j) ids[j] = py::int_(j);
    return ids;
}

py::object get_candidates_space_descriptor(Call &c) {
    return c.g("SingletonCandidateSpaceDescriptor")(all_columns(c.arg("df")));
}

// Returns a single candidate, the tuple of all column ids; under asserts it also checks that the
// descriptor's candidate 0 decodes to that same tuple.
py::object get_candidates(Call &c) {
    py::handle df = c.arg("df");
    if (Call::asserts_enabled()) {
        py::object descriptor =
            c.self().attr("get_candidates_space_descriptor")(df, c.arg("col_names"), c.arg("col_dtypes"));
        py::list decoded, expected;
        decoded.append(descriptor.attr("get_candidate")(0));
        expected.append(all_columns(df));
        if (!qv::eq(decoded, expected)) qv::raise(PyExc_AssertionError);
    }
    py::list cands;
    cands.append(all_columns(df));
    return std::move(cands);
}

// X[:, list(cands[0])]
py::object selected(py::handle X, py::handle cands) {
    return engine::column_of(X, py::list(cands[py::int_(0)]));
}

py::object fit(Call &c) {
    py::handle self = c.self();
    engine::ColumnMetadata meta = engine::settle_metadata(c);
    // Each fit starts from the estimator returned by get_obj_clone_or_new_class_obj, and cands is
    // stored because transform selects the same columns.
    self.attr("trans_class_obj_") = self.attr("get_obj_clone_or_new_class_obj")(self.attr("tans_class"));
    py::object cands = self.attr("get_candidates")(c.arg("X"), meta.names, meta.dtypes);
    self.attr("cands") = cands;
    py::object model = self.attr("trans_class_obj_");
    py::object result;
    try {
        result = model.attr("fit")(selected(c.arg("X"), cands));
    } catch (py::error_already_set &e) {
        // Only ValueErrors are handled here; any other error propagates unchanged.
        if (!e.matches(PyExc_ValueError)) throw;
        py::object error = e.value();
        // A ValueError without the infs-or-NaNs text is raised again as a new ValueError whose
        // context is the original one.
        if (!qv::contains(qv::str(error), py::str("array must not contain infs or NaNs"))) {
            // raise ValueError(e) inside the except block: e is the context.
            py::object again = py::reinterpret_borrow<py::object>(PyExc_ValueError)(error);
            PyException_SetContext(again.ptr(), error.release().ptr());
            qv::reraise(again);
        }
        // For the infs-or-NaNs case the whole X is cast to float64 and the fit is tried once more
        // on the same columns.
        py::object as_float = c.arg("X").attr("astype")("float64");
        result = model.attr("fit")(selected(as_float, cands));
    }
    // The estimator is replaced only when fit returns something other than None.
    if (!result.is_none()) self.attr("trans_class_obj_") = result;
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object sel = selected(X, self.attr("cands"));
    py::object out = engine::clean(c, self.attr("trans_class_obj_").attr("transform")(sel), X);
    py::list names, dtypes, json_objects;
    py::object name = self.attr("name");
    engine::UniqueNames unique(c, self.attr("col_names_"), engine::NameOrder::GeneratedFirst);
    py::ssize_t width = py::cast<py::ssize_t>(out.attr("shape")[py::int_(1)]);
    py::object kit = c.g("FrameKit");
    for (py::ssize_t i = 0; i < width; ++i) {
        // Output columns are numbered from 0, so name "pca" with two outputs proposes "pca_0" and
        // "pca_1" before the uniqueness step.
        py::object proposed = name + py::str("_") + py::str(std::to_string(i));
        py::object unique_name = unique.make(proposed);
        names.append(unique_name);
        dtypes.append(engine::column_of(out, i).attr("dtype"));
        json_objects.append(kit.attr("get_json_for_name")(unique_name));
    }
    engine::store_outputs(self, names, dtypes, json_objects);
    if (qv::truthy(c.arg("return_new_cols_only"))) return out;
    // Otherwise the new columns are joined after X's columns along axis 1.
    return c.g("np").attr("concatenate")(py::make_tuple(X, out), 1);
}

}}  // namespace

void build_TAM(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // tans_class and name have no defaults, so both must be given.
    mod.cls("TAM", {mod.get("DravinaTransformer")})
        .method("__init__",
                {"self", "tans_class", "name", qv::arg("tgraph", py::none()), qv::arg("apply_all", py::bool_(true)),
                 qv::arg("col_names", py::none()), qv::arg("col_dtypes", py::none()),
                 qv::arg("col_as_json_objects", py::none())},
                init)
        .method("fit", engine::fit_params(), fit)
        .method("transform", engine::transform_params(), transform)
        .method("get_candidates_space_descriptor", {"self", "df", "col_names", "col_dtypes"},
                get_candidates_space_descriptor)
        .method("get_candidates", engine::candidates_params(), get_candidates)
        .finish();
}

}  // namespace forge_core
