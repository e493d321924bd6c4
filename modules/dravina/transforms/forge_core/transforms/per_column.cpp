// TB1: one fitted estimator per admissible column.
#include <string>

#include "../engine_protocol.hpp"
#include "converted_output.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// Stores the constructor arguments on self and turns a None feat_constraints into an empty list.
// When name is None, it falls back to the __name__ of tans_class's type. The identity is then set
// with the "TB1-" prefix from the name argument as passed, not from that fallback.
py::object init(Call &c) {
    engine::construct(c, {"tans_class", "name", "datatypes", "feat_constraints", "tgraph", "apply_all", "col_names",
                          "col_dtypes", "col_as_json_objects"});
    engine::empty_list_if_none(c, "feat_constraints");
    py::handle tans_class = c.arg("tans_class");
    c.self().attr("name") = engine::if_none(c.arg("name"), [&] { return tans_class.get_type().attr("__name__"); });
    engine::set_identity(c, "TB1-", c.arg("name"));
    return py::none();
}

// X[:, j].reshape(-1, 1)
py::object single_column(py::handle X, py::handle j) { return engine::column_of(X, j).attr("reshape")(-1, 1); }

// Walks column positions 0 .. width-1 and keeps position j only when the dtype text at j is listed
// in datatypes and all_fc_satisifed passes for column j under names[j]. The dtype test comes
// first, so the constraint checks run only on columns of an accepted dtype. The result holds int
// positions in ascending order.
py::list admitted_columns(Call &c) {
    py::handle self = c.self(), df = c.arg("df"), names = c.arg("col_names"), dtypes = c.arg("col_dtypes");
    py::object datatypes = self.attr("datatypes");
    py::object test = self.attr("all_fc_satisifed");
    py::list admitted;
    py::ssize_t width = engine::width_of(df);
    for (py::ssize_t j = 0; j < width; ++j) {
        if (!qv::contains(datatypes, engine::dtype_text(dtypes, j))) continue;
        // The constraints receive the column's values and its name from col_names, so col_names
        // must have at least width entries.
        if (qv::truthy(test(engine::column_of(df, j), names[py::int_(j)]))) admitted.append(py::int_(j));
    }
    return admitted;
}

py::object get_candidates_space_descriptor(Call &c) {
    return engine::one_dimension_descriptor(c, admitted_columns);
}

py::object get_candidates(Call &c) { return engine::checked_candidates(c, admitted_columns(c)); }

py::object all_fc_satisifed(Call &c) {
    return py::bool_(engine::constraints_pass(c, c.self().attr("feat_constraints"), c.arg("dfc"), c.arg("dfcname")));
}

// The order of colids_ fixes the order of tobjects_. transform and exec_tr pair them by the same
// index i, so the two lists must stay aligned.
py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    engine::ColumnMetadata meta = engine::settle_metadata(c);
    self.attr("datatypes") = engine::resolve(c, self.attr("datatypes"));
    if (qv::truthy(self.attr("apply_all"))) {
        py::object descriptor = self.attr("get_candidates_space_descriptor")(X, meta.names, meta.dtypes);
        self.attr("colids_") = py::none();
        // A capped selection is taken from the descriptor. If the helper yields None, every
        // candidate from get_candidates is used instead.
        self.attr("colids_") = engine::capped_from_descriptor(c, descriptor);
        if (self.attr("colids_").is_none()) self.attr("colids_") = self.attr("get_candidates")(X, meta.names, meta.dtypes);
    } else {
        // With apply_all off, the input must have exactly one column. Otherwise fit logs a warning
        // and returns None instead of self, and it leaves colids_ and tobjects_ as they were.
        if (engine::width_of(X) != 1) {
            py::object message = py::str("More columns than 1 provided for apply_all in transform ") + self.attr("name");
            qv::log_warning(c, [&] { return message; });
            return py::none();
        }
        py::list first;
        first.append(py::int_(0));
        self.attr("colids_") = first;
    }
    py::list tobjects;
    // tobjects_ is bound to the list before the loop, so the appends below are seen through
    // self.tobjects_.
    self.attr("tobjects_") = tobjects;
    py::object tans_class = self.attr("tans_class");
    for (py::handle j : self.attr("colids_")) {
        py::object tobj = tans_class();
        // Each estimator is a fresh tans_class instance fitted on an n×1 column. When fit returns
        // None, the instance itself is kept, because it was fitted in place.
        py::object fitted = tobj.attr("fit")(single_column(X, j));
        tobjects.append(fitted.is_none() ? tobj : fitted);
    }
    return py::reinterpret_borrow<py::object>(self);
}

py::object exec_tr(Call &c) {
    py::handle self = c.self(), df = c.arg("df_");
    py::object i = py::reinterpret_borrow<py::object>(c.arg("i"));
    py::object column = single_column(df, self.attr("colids_")[i]);
    py::object out = self.attr("tobjects_")[i].attr("transform")(column);
    // i indexes colids_ and tobjects_ alike. The output is made dense if sparse and then cleaned
    // against df.
    return engine::clean(c, converted::dense_if_sparse(out), df);
}

// Each task ships one fitted estimator's bound transform and its column,
// never the whole transform object, so no worker function of the module's
// own is needed.
py::list transformed_in_pool(Call &c, py::list tobjects, py::list columns) {
    return engine::results_of_pool(c, c.arg("n_jobs"), [&](py::handle pool) {
        py::list pending;
        for (py::ssize_t i = 0; i < py::len(tobjects); ++i)
            pending.append(pool.attr("apply_async")(tobjects[i].attr("transform"), py::make_tuple(columns[i])));
        return pending;
    });
}

// The pool's raw results of exec_tr for every fitted column, in column order.
py::list pooled_results(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object colids = self.attr("colids_");
    py::list columns, results;
    // Columns are gathered in colids_ order, so columns[i] goes with tobjects_[i].
    for (py::ssize_t i = 0; i < py::len(colids); ++i) columns.append(single_column(X, colids[py::int_(i)]));
    for (py::handle out : transformed_in_pool(c, self.attr("tobjects_"), columns))
        results.append(engine::clean(c, converted::dense_if_sparse(out), X));
    return results;
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    // This is an identity test against False, so only the bool False enforces the one-column
    // input; apply_all values such as 0 or None skip the check.
    if (py::object(self.attr("apply_all")).ptr() == Py_False && engine::width_of(X) != 1) {
        py::object message =
            py::str(" More than admissible number of columns provided for transform with apply_all=False for transform ") +
            py::object(self.attr("name"));
        qv::log_warning(c, [&] { return message; });
        return py::none();
    }
    py::list names, dtypes, json_objects, columns;
    // Without the pool each result is computed as its turn comes.
    bool pooled = engine::pool_requested(c, engine::PoolTest::Truthy);
    // With the pool, every result is computed before the loop. Without it, exec_tr runs for index
    // i when that index comes up.
    py::list results = pooled ? pooled_results(c) : py::list();
    py::object exec = self.attr("exec_tr");
    py::object colids = self.attr("colids_");
    py::ssize_t count = pooled ? py::len(results) : py::len(colids);
    py::object col_names = self.attr("col_names_"), col_json = self.attr("col_as_json_objects_");
    py::object name = self.attr("name");
    // Output names are made unique against the input column names, which are given precedence.
    engine::UniqueNames unique(c, col_names, engine::NameOrder::InputsFirst);
    for (py::ssize_t i = 0; i < count; ++i) {
        py::object raw = pooled ? py::object(results[i]) : exec(i, X);
        // j is the original column position, and both col_names and col_as_json_objects_ are
        // indexed by it, not by i.
        py::object j = colids[py::int_(i)];
        py::object col = qv::str(col_names[j]);
        py::object input_json = col_json[j];
        // Each call builds a new one-item list, so no two function objects share a parameter list.
        auto parameters = [&] {
            py::list one;
            one.append(input_json);
            return one;
        };
        py::object values = converted::to_array(c, raw, false);
        py::ssize_t outputs = converted::output_count(values);
        // A single output is named name(col), e.g. "log(age)". Several outputs are numbered, e.g.
        // "log_0(age)" and "log_1(age)", each with its own function name.
        if (outputs == 1) {
            values = engine::clean(c, values, X);
            names.append(unique.make(name + py::str("(") + col + py::str(")")));
            dtypes.append(values.attr("dtype"));
            json_objects.append(engine::function_object(c, name, parameters()));
            columns.append(converted::as_column(values));
            continue;
        }
        for (py::ssize_t x = 0; x < outputs; ++x) {
            py::object output = engine::clean(c, engine::column_of(values, x), X);
            columns.append(converted::as_column(output));
            py::object function_name = name + py::str("_") + py::str(std::to_string(x));
            names.append(unique.make(function_name + py::str("(") + col + py::str(")")));
            dtypes.append(values.attr("dtype"));
            json_objects.append(engine::function_object(c, function_name, parameters()));
        }
    }
    // Names, dtypes and JSON objects are stored in the same order in which their columns were
    // appended.
    engine::store_outputs(self, names, dtypes, json_objects);
    return engine::computed_result(c, columns, X);
}

}}  // namespace

void build_TB1(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("TB1", {mod.get("DravinaTransformer")})
        .method("__init__",
                {"self", "tans_class", "name", "datatypes", "feat_constraints", qv::arg("tgraph", py::none()),
                 qv::arg("apply_all", py::bool_(true)), qv::arg("col_names", py::none()),
                 qv::arg("col_dtypes", py::none()), qv::arg("col_as_json_objects", py::none())},
                init)
        .method("fit", engine::fit_params(), fit)
        .method("transform", engine::transform_params(), transform)
        .method("get_candidates_space_descriptor", {"self", "df", "col_names", "col_dtypes"},
                get_candidates_space_descriptor)
        .method("get_candidates", engine::candidates_params(), get_candidates)
        .method("all_fc_satisifed", {"self", "dfc", "dfcname"}, all_fc_satisifed)
        .method("exec_tr", {"self", "i", "df_"}, exec_tr)
        .method("namestr", engine::namestr_params(), engine::namestr)
        .finish();
}

}  // namespace forge_core
