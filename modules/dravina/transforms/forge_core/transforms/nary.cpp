// TGen: a function or estimator over tuples of distinct columns.
#include <string>

#include "../engine_protocol.hpp"
#include "converted_output.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// A missing attribute reads as None, which is not callable.
bool is_callable_attr(py::handle obj, const char *name) {
    py::object attr = py::getattr(obj, name, py::none());
    return PyCallable_Check(attr.ptr()) != 0;
}

py::object init(Call &c) {
    py::handle self = c.self();
    engine::construct(c, {"col_names", "col_dtypes", "col_as_json_objects", "tgraph", "apply_all"});
    py::handle fun = c.arg("fun");
    // Anything with callable fit and transform is treated as an estimator ("B") and fitted per
    // candidate. Anything else ("A") is called directly with the columns.
    bool estimator = is_callable_attr(fun, "fit") && is_callable_attr(fun, "transform");
    self.attr("transform_type") = py::str(estimator ? "B" : "A");
    self.attr("fun") = fun;
    self.attr("name") = engine::if_none(c.arg("name"), [&] { return fun.attr("__name__"); });
    py::handle arg_count = c.arg("arg_count"), datatypes_list = c.arg("datatypes_list"),
               feat_constraints_list = c.arg("feat_constraints_list");
    self.attr("arg_count") = arg_count;
    self.attr("datatypes_list") = datatypes_list;
    self.attr("feat_constraints_list") = feat_constraints_list;
    // The attributes are stored before validation. An arg_count below 1, or a datatypes_list or
    // feat_constraints_list whose length differs from it, raises ValueError.
    if (py::reinterpret_borrow<py::object>(arg_count) < py::int_(1))
        qv::raise(PyExc_ValueError, "Need at least 1 argument. Provided " + qv::to_std(qv::str(arg_count)));
    py::int_ datatypes_len(py::len(datatypes_list)), constraints_len(py::len(feat_constraints_list));
    if (!qv::eq(datatypes_len, arg_count) || !qv::eq(constraints_len, arg_count))
        qv::raise(PyExc_ValueError, "Argument count does not match datatype_list (" +
                                        qv::to_std(qv::str(datatypes_len)) + ") or fc_list (" +
                                        qv::to_std(qv::str(constraints_len)) + ")");
    engine::set_identity(c, "Tgen-", c.arg("name"));
    return py::none();
}

// Admitted columns of one argument: dtype among its words (resolved anew for
// each column), then its constraints.
py::list admitted(Call &c, py::handle df, py::handle arg, py::handle col_names, py::handle col_dtypes) {
    py::handle self = c.self();
    // The words and constraints are indexed by the argument number. The dtype test runs before the
    // constraint method, so constraints only see columns of an admitted dtype.
    py::object words = qv::getitem(self.attr("datatypes_list"), arg);
    py::object constraints = qv::getitem(self.attr("feat_constraints_list"), arg);
    py::object test = self.attr("all_fc_satisifed");
    engine::DatatypeTest datatypes(c);
    py::list out;
    py::ssize_t width = engine::width_of(df);
    for (py::ssize_t j = 0; j < width; ++j) {
        if (!datatypes.admits(words, engine::dtype_text(col_dtypes, j))) continue;
        if (qv::truthy(test(constraints, engine::column_of(df, j), col_names[py::int_(j)]))) out.append(py::int_(j));
    }
    return out;
}

py::object get_candidates_space_descriptor(Call &c) {
    py::object descriptor = c.g("CandidatesSpaceDescriptor")();
    // The descriptor gets one dimension per argument, each holding that argument's admitted
    // columns.
    const py::ssize_t count = qv::range_length(c.self().attr("arg_count"));
    for (py::ssize_t i = 0; i < count; ++i)
        descriptor.attr("add_dimension_spec")(
            admitted(c, c.arg("df"), py::int_(i), c.arg("col_names"), c.arg("col_dtypes")));
    return descriptor;
}

py::object get_candidates_sub(Call &c) {
    py::handle self = c.self(), df = c.arg("df"), names = c.arg("col_names"), dtypes = c.arg("col_dtypes");
    py::handle current_arg = c.arg("current_arg"), tuples = c.arg("colids_tuple_list");
    // Recursion ends once current_arg reaches arg_count, and the accumulated tuples are returned
    // as they are.
    if (py::reinterpret_borrow<py::object>(current_arg) >= self.attr("arg_count")) return py::reinterpret_borrow<py::object>(tuples);
    py::list columns = admitted(c, df, current_arg, names, dtypes);
    // Any argument with no admitted column, or no way to extend a tuple, makes the whole result
    // empty.
    if (py::len(columns) == 0) return py::list();
    py::list grown;
    if (qv::eq(current_arg, py::int_(0))) {
        for (py::handle col : columns) grown.append(py::make_tuple(col));
    } else {
        for (py::handle t : tuples)
            for (py::handle col : columns) {
                // A column already in the tuple is skipped, so every candidate holds distinct
                // columns. Example: arg 0 admits [0, 1] and arg 1 admits [1, 2], giving (0, 1),
                // (0, 2) and (1, 2).
                if (qv::contains(t, col)) continue;
                grown.append(py::reinterpret_borrow<py::object>(t) + py::make_tuple(col));
            }
    }
    if (py::len(grown) == 0) return py::list();
    // The recursion goes through self.attr, so an override of get_candidates_sub is used at every
    // level.
    return self.attr("get_candidates_sub")(df, py::reinterpret_borrow<py::object>(current_arg) + py::int_(1), grown, names, dtypes);
}

py::object get_candidates(Call &c) {
    py::handle self = c.self(), df = c.arg("df"), names = c.arg("col_names"), dtypes = c.arg("col_dtypes");
    py::object candidates = self.attr("get_candidates_sub")(df, 0, py::list(), names, dtypes);
    py::object descriptor = self.attr("get_candidates_space_descriptor")(df, names, dtypes);
    // Candidates stay ordered, with no commutative deduplication. Their count must match what the
    // descriptor reports.
    engine::assert_candidate_count(descriptor, py::len(candidates));
    return candidates;
}

py::object combined_param_name(Call &c) {
    py::handle names = c.arg("col_names");
    py::object joined = py::str("");
    // Every name is followed by "___", the last one included: names a and b give "a___b___".
    for (py::handle col : c.arg("candidate_cols_ids")) joined = joined + qv::str(names[col]) + py::str("___");
    return joined;
}

py::object get_df_from_tuple_of_series(Call &c) {
    py::handle series = c.arg("tofseries");
    py::ssize_t n = py::len(series);
    // The series passed in are renamed in place to "0", "1", and so on, before concatenation along
    // axis 1.
    for (py::ssize_t i = 0; i < n; ++i) series[py::int_(i)].attr("name") = py::str(std::to_string(i));
    return c.g("pd").attr("concat")(series, py::arg("axis") = 1);
}

// X[:, list(candidate)]
py::object candidate_columns(py::handle X, py::handle candidate) {
    // The candidate ids are converted to a list so that they select several columns at once.
    PyObject *ids = PySequence_List(candidate.ptr());
    if (!ids) qv::throw_current();
    return engine::column_of(X, py::reinterpret_steal<py::object>(ids));
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    engine::ColumnMetadata meta = engine::settle_metadata(c);
    py::object descriptor = self.attr("get_candidates_space_descriptor")(X, meta.names, meta.dtypes);
    self.attr("candidates_") = py::none();
    py::object capped = engine::capped_from_descriptor(c, descriptor);
    // With one argument, a capped list holds bare column ids. Each id is wrapped as a 1-tuple to
    // match the tuples that get_candidates yields.
    if (PyList_Check(capped.ptr()) && qv::eq(self.attr("arg_count"), py::int_(1))) {
        // A one-argument space decodes bare column ids.
        py::list tuples;
        for (py::handle col : capped) tuples.append(py::make_tuple(col));
        capped = tuples;
    }
    self.attr("candidates_") = capped;
    if (capped.is_none()) self.attr("candidates_") = self.attr("get_candidates")(X, meta.names, meta.dtypes);
    // Each estimator candidate gets its own clone, fitted on that candidate's columns. tobjects_
    // is stored first and filled in place, in candidates_ order.
    if (qv::eq(self.attr("transform_type"), py::str("B"))) {
        py::list tobjects;
        self.attr("tobjects_") = tobjects;
        py::object fun = self.attr("fun"), make = self.attr("get_obj_clone_or_new_class_obj");
        for (py::handle cand : self.attr("candidates_")) {
            py::object tobj = make(fun);
            py::object fitted = tobj.attr("fit")(candidate_columns(X, cand));
            // When fit returns None, the clone itself is kept.
            tobjects.append(fitted.is_none() ? tobj : fitted);
        }
    }
    return py::reinterpret_borrow<py::object>(self);
}

py::object raw_result(Call &c, py::ssize_t i, py::handle cand) {
    py::handle self = c.self(), X = c.arg("X");
    // For an estimator, the i-th fitted object is used; its index matches transform's count over
    // candidates_.
    if (qv::eq(self.attr("transform_type"), py::str("B")))
        return self.attr("tobjects_")[py::int_(i)].attr("transform")(candidate_columns(X, cand));
    // A function candidate gets a fresh clone or new object of fun. It is called with the
    // candidate's columns as positional arguments.
    py::object op = self.attr("get_obj_clone_or_new_class_obj")(self.attr("fun"));
    py::list columns;
    for (py::handle col : cand) columns.append(engine::column_of(X, col));
    PyObject *r = PyObject_CallObject(op.ptr(), py::tuple(columns).ptr());
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::list names, dtypes, json_objects, columns;
    py::object col_names = self.attr("col_names_"), col_json = self.attr("col_as_json_objects_");
    py::object name = self.attr("name");
    py::object combined = self.attr("combined_param_name");
    engine::UniqueNames unique(c, col_names, engine::NameOrder::InputsFirst);
    py::ssize_t i = 0;
    for (py::handle cand : self.attr("candidates_")) {
        // The raw result is made an array, and tuple entries become columns.
        py::object values = converted::to_array(c, raw_result(c, i++, cand), true);
        py::object arguments = py::str("(") + combined(cand, col_names) + py::str(")");
        auto inputs = [&](py::list json) {
            for (py::handle col : cand) json.append(col_json[col]);
            return json;
        };
        py::ssize_t outputs = converted::output_count(values);
        // A single output is named name(a___b___). Its JSON object lists only the input columns'
        // JSON.
        if (outputs == 1) {
            values = engine::clean(c, values, X);
            names.append(unique.make(name + arguments));
            dtypes.append(values.attr("dtype"));
            json_objects.append(engine::function_object(c, name, inputs(py::list())));
            columns.append(converted::as_column(values));
            continue;
        }
        for (py::ssize_t x = 0; x < outputs; ++x) {
            py::object output = engine::clean(c, engine::column_of(values, x), X);
            columns.append(converted::as_column(output));
            // Output x of several is named name_x(a___b___). Its JSON starts with {"output_index":
            // x}, followed by the inputs.
            names.append(unique.make(name + py::str("_") + py::str(std::to_string(x)) + arguments));
            dtypes.append(output.attr("dtype"));
            py::dict index;
            index["output_index"] = py::int_(x);
            py::list json;
            json.append(index);
            json_objects.append(engine::function_object(c, name, inputs(json)));
        }
    }
    engine::store_outputs(self, names, dtypes, json_objects);
    // engine::computed_result receives the columns in candidate order, each output expanded, so it
    // matches the stored names.
    return engine::computed_result(c, columns, X);
}

py::object all_fc_satisifed(Call &c) {
    return py::bool_(engine::constraints_pass(c, c.arg("fcs"), c.arg("dfc"), c.arg("dfcname")));
}

}}  // namespace

void build_TGen(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // get_df_from_tuple_of_series is a staticmethod so that converted::series_pair can call it
    // through the TGen class.
    mod.cls("TGen", {mod.get("DravinaTransformer")})
        .method("__init__",
                {"self", "fun", "name", "arg_count", "datatypes_list", "feat_constraints_list",
                 qv::arg("tgraph", py::none()), qv::arg("apply_all", py::bool_(true)), qv::arg("col_names", py::none()),
                 qv::arg("col_dtypes", py::none()), qv::arg("col_as_json_objects", py::none())},
                init)
        .method("transform", engine::transform_params(), transform)
        .method("get_candidates_space_descriptor", {"self", "df", "col_names", "col_dtypes"},
                get_candidates_space_descriptor)
        .method("get_candidates", engine::candidates_params(), get_candidates)
        .method("get_candidates_sub", {"self", "df", "current_arg", "colids_tuple_list", "col_names", "col_dtypes"},
                get_candidates_sub)
        .method("combined_param_name", {"self", "candidate_cols_ids", "col_names"}, combined_param_name)
        .method("namestr", engine::namestr_params(), engine::namestr)
        .staticmethod("get_df_from_tuple_of_series", {"tofseries"}, get_df_from_tuple_of_series)
        .method("fit", engine::fit_params(), fit)
        .method("all_fc_satisifed", {"self", "fcs", "dfc", "dfcname"}, all_fc_satisifed)
        .finish();
}

}  // namespace forge_core
