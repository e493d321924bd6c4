// TA1: one new column per admissible column, an element-wise function of it.
#include "../engine_protocol.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

py::object init(Call &c) {
    engine::construct(c, {"fun", "tgraph", "apply_all", "col_names", "col_dtypes", "col_as_json_objects", "name",
                          "datatypes", "feat_constraints"});
    py::handle self = c.self();
    // When name is None the lambda supplies fun.__name__, so np.sqrt gets the name "sqrt"; that
    // name, prefixed "TA1-", is what set_identity receives, and it also starts every output column
    // name in transform.
    self.attr("name") = engine::if_none(c.arg("name"), [&] { return c.arg("fun").attr("__name__"); });
    // A None feat_constraints becomes an empty list, so all_fc_satisifed has a list to hand to
    // constraints_pass.
    engine::empty_list_if_none(c, "feat_constraints");
    engine::set_identity(c, "TA1-", self.attr("name"));
    return py::none();
}

// Returns false only when X has exactly one column; for a (100, 3) X it logs the message followed
// by self.name and returns true, and the caller then returns None instead of a result.
bool warn_if_not_one_column(Call &c, py::handle X, const char *message) {
    if (qv::eq(X.attr("shape")[py::int_(1)], py::int_(1))) return false;
    py::object text = py::str(message) + c.self().attr("name");
    c.g("logger").attr("warning")(text);
    return true;
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    // The ndarray check runs only while asserts are enabled.
    if (Call::asserts_enabled() && !qv::is_instance(X, c.g("np").attr("ndarray"))) qv::raise(PyExc_AssertionError);
    if (self.attr("apply_all").ptr() == Py_False &&
        warn_if_not_one_column(
            c, X, " More than admissible number of columns provided for transform with apply_all=False for transform "))
        return py::none();
    py::object colids = self.attr("colids_");
    py::list columns;
    // Both routes give one computed column per entry of colids_, in colids_ order; the naming loop
    // below reads columns[i] by that same order.
    if (engine::pool_requested(c, engine::PoolTest::IsTrue)) {
        py::list tasks;
        // Each pool task pairs fun with its input column, so the workers run the element-wise call
        // without needing self.
        for (py::handle colid : colids) tasks.append(py::make_tuple(self.attr("fun"), engine::column_of(X, colid)));
        columns = engine::run_in_pool(c, c.arg("n_jobs"), engine::kElementwiseTask, tasks);
    } else {
        py::object exec_tr = self.attr("exec_tr");
        for (py::handle colid : colids) columns.append(exec_tr(colid, X));
    }
    py::object names_in = self.attr("col_names_"), json_in = self.attr("col_as_json_objects_");
    py::object name = self.attr("name");
    engine::UniqueNames unique(c, names_in, engine::NameOrder::GeneratedFirst);
    py::list names, dtypes, json_objects;
    py::ssize_t i = 0;
    for (py::handle colid : colids) {
        // For name "sqrt" and input column "age" this proposes "sqrt(age)"; unique.make gets the
        // whole text and may change it when the name is already taken.
        py::object proposed = name + py::str("(") + qv::str(names_in[colid]);
        names.append(unique.make(proposed + py::str(")")));
        dtypes.append(columns[i++].attr("dtype"));
        py::list parameter;
        parameter.append(json_in[colid]);
        // The output's JSON describes a call of name with the input column's own JSON object as
        // its single parameter.
        json_objects.append(engine::function_object(c, name, parameter));
    }
    engine::store_outputs(self, names, dtypes, json_objects);
    return engine::computed_result(c, columns, X);
}

bool admissible(Call &c, engine::DatatypeTest &types, py::handle df, py::ssize_t i, py::handle col_names,
                py::handle col_dtypes) {
    py::handle self = c.self();
    // The callback, which dtype_text may call, logs the table width and the column at debug level.
    py::object ty = engine::dtype_text(col_dtypes, i, [&](py::handle) {
        c.g("logger").attr("debug")(engine::width_of(df));
        c.g("logger").attr("debug")(engine::column_of(df, i));
    });
    if (!types.admits(self.attr("datatypes"), ty)) return false;
    py::object column = engine::column_of(df, i);
    // A column of an admitted datatype is kept only if every feature constraint passes on its
    // values and its name.
    return qv::truthy(self.attr("all_fc_satisifed")(column, col_names[py::int_(i)]));
}

py::list admissible_columns(Call &c) {
    py::handle df = c.arg("df"), names = c.arg("col_names"), dtypes = c.arg("col_dtypes");
    py::list colids;
    engine::DatatypeTest types(c);
    // Column indices are tested from 0 to width-1, so the returned ids stay in table order.
    for (py::ssize_t i = 0, n = engine::width_of(df); i < n; ++i)
        if (admissible(c, types, df, i, names, dtypes)) colids.append(i);
    return colids;
}

py::object get_candidates_space_descriptor(Call &c) {
    return engine::one_dimension_descriptor(c, admissible_columns);
}

py::object get_candidates(Call &c) { return engine::checked_candidates(c, admissible_columns(c)); }

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    engine::ColumnMetadata meta = engine::settle_metadata(c);
    // With apply_all the ids come from the capped candidate descriptor, and from the full
    // get_candidates list when capping yields None.
    if (qv::truthy(self.attr("apply_all"))) {
        py::object descriptor = self.attr("get_candidates_space_descriptor")(X, meta.names, meta.dtypes);
        // colids_ is set to None first, so an exception in capped_from_descriptor leaves None
        // instead of the ids of an earlier fit.
        self.attr("colids_") = py::none();
        self.attr("colids_") = engine::capped_from_descriptor(c, descriptor);
        if (self.attr("colids_").is_none())
            self.attr("colids_") = self.attr("get_candidates")(X, meta.names, meta.dtypes);
    } else {
        // Without apply_all only a one-column X is fitted; its single column becomes colids_ [0],
        // and a wider X makes fit return None instead of self.
        if (warn_if_not_one_column(c, X, "More columns than 1 provided for apply_all in transform "))
            return py::none();
        py::list first;
        first.append(0);
        self.attr("colids_") = first;
    }
    return py::reinterpret_borrow<py::object>(self);
}

py::object all_fc_satisifed(Call &c) {
    return py::bool_(engine::constraints_pass(c, c.self().attr("feat_constraints"), c.arg("dfc"), c.arg("col_name")));
}

py::object exec_tr(Call &c) {
    py::handle df = c.arg("df_");
    // fun is applied to column colid of df_, the same call each pool task makes.
    return engine::elementwise_column(c, c.self().attr("fun"), py::make_tuple(engine::column_of(df, c.arg("colid"))),
                                      df);
}

}}  // namespace

void build_TA1(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // The pool tasks are bound on the module before the class that refers to them.
    engine::bind_pool_tasks(mod);
    py::object none = py::none();
    // apply_all defaults to True and the other optional arguments to None; transform and
    // admissible reach all_fc_satisifed and exec_tr by these exact attribute names.
    mod.cls("TA1", {mod.get("DravinaTransformer")})
        .method("__init__",
                {"self", "fun", qv::arg("name", none), qv::arg("datatypes", none), qv::arg("feat_constraints", none),
                 qv::arg("tgraph", none), qv::arg("apply_all", py::bool_(true)), qv::arg("col_names", none),
                 qv::arg("col_dtypes", none), qv::arg("col_as_json_objects", none)},
                init)
        .method("transform", engine::transform_params(), transform)
        .method("get_candidates_space_descriptor", {"self", "df", "col_names", "col_dtypes"},
                get_candidates_space_descriptor)
        .method("get_candidates", engine::candidates_params(), get_candidates)
        .method("namestr", engine::namestr_params(), engine::namestr)
        .method("fit", engine::fit_params(), fit)
        .method("all_fc_satisifed", {"self", "dfc", "col_name"}, all_fc_satisifed)
        .method("exec_tr", {"self", "colid", "df_"}, exec_tr)
        .finish();
}

}  // namespace forge_core
