// TA2: one new column per admissible ordered pair of columns (unordered for
// the commutative names), a two-argument element-wise function of them.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "../engine_protocol.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// engine::construct handles the shared constructor arguments. The rest sets up what fit reads: the
// per-argument dtype words, and the constraint lists, which become empty lists when None.
py::object init(Call &c) {
    engine::construct(c, {"col_names", "col_dtypes", "col_as_json_objects", "apply_all", "fun", "tgraph"});
    py::handle self = c.self();
    // The name defaults to fun.__name__, for example "subtract" for numpy's subtract.
    self.attr("name") = engine::if_none(c.arg("name"), [&] { return c.arg("fun").attr("__name__"); });
    self.attr("datatypes1") = c.arg("datatypes1");
    self.attr("datatypes2") = c.arg("datatypes2");
    engine::empty_list_if_none(c, "feat_constraints1");
    engine::empty_list_if_none(c, "feat_constraints2");
    self.attr("_datatypes_converted") = py::bool_(false);
    // The uid carries the name as passed, None included.
    engine::set_identity(c, "TA2-", c.arg("name"));
    return py::none();
}

// ---- numpy's subtract over float64 columns, in one pass -----------------------

// With fun numpy's own subtract, exec_tr(i, X) is X[:, a] - X[:, b] with NaN
// set to 0, and safe_computed_columns joins X and those columns into a new
// C-ordered float64 array. The difference of two doubles here is the IEEE one
// numpy computes, -0.0 included; numpy warns (or raises, by its error state)
// only where a difference overflows or an operand is infinite or a signalling
// NaN, and the pass declines on those before anything but its own buffer is
// written. It stands in for the kit's cleaning, exec_tr and the join, so it
// needs them all as bound at load and an object of TA2 itself.
const qv::BoundNames kDifferenceNames{"FrameKit.replace_nan_and_inf", "TA2.exec_tr",
                                      "DravinaTransformer.safe_computed_columns"};

// Returns true for an infinity, false for any finite value, and for a NaN tells whether it is
// signalling. A binary64 NaN is quiet when mantissa bit 51 is set, so a clear bit 51 marks a
// signalling NaN.
bool signalling_or_infinite(double v) {
    if (std::isinf(v)) return true;
    if (!std::isnan(v)) return false;
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return !(bits & (std::uint64_t{1} << 51));
}

// A pair of exact ints, both column positions of X.
std::optional<std::pair<py::ssize_t, py::ssize_t>> plain_pair(PyObject *pair, py::ssize_t width) {
    // Only an exact tuple of two exact ints is accepted. Each int must lie in [0, width). Bools,
    // numpy integers, negative indices or out-of-range values return nullopt, which sends
    // transform down the generic path.
    if (!PyTuple_CheckExact(pair) || PyTuple_GET_SIZE(pair) != 2) return std::nullopt;
    py::ssize_t at[2];
    for (int k = 0; k < 2; ++k) {
        PyObject *i = PyTuple_GET_ITEM(pair, k);
        if (!PyLong_CheckExact(i)) return std::nullopt;
        int overflow = 0;
        long long v = PyLong_AsLongLongAndOverflow(i, &overflow);
        if (overflow || v < 0 || v >= width) return std::nullopt;
        at[k] = static_cast<py::ssize_t>(v);
    }
    return std::make_pair(at[0], at[1]);
}

// Each guard returns nullopt, and transform then falls back to exec_tr. The object must be exactly
// TA2, fun must be numpy.subtract, and neither method may be overridden on the instance. X must be
// an exact, native float64, 2-D ndarray with at least one row, and pairs a non-empty exact list of
// plain pairs.
std::optional<py::object> differences_natively(Call &c, py::handle pairs, py::handle X) {
    py::handle self = c.self();
    if (!py::type::of(self).is(c.defining_class())) return std::nullopt;
    if (!self.attr("fun").is(qv::import_module("numpy").attr("subtract"))) return std::nullopt;
    py::dict own = self.attr("__dict__");
    if (own.contains("exec_tr") || own.contains("safe_computed_columns")) return std::nullopt;
    if (!kDifferenceNames.intact(c) || !qv::is_exact_ndarray(X)) return std::nullopt;
    py::object dtype = X.attr("dtype");
    if (!qv::is_float_dtype(dtype, 8) || !qv::is_native_dtype(dtype)) return std::nullopt;
    qv::ArrayView view(X);
    if (view.ndim() != 2 || view.shape(0) == 0 || !PyList_CheckExact(pairs.ptr())) return std::nullopt;
    const py::ssize_t rows = view.shape(0), width = view.shape(1), count = PyList_GET_SIZE(pairs.ptr());
    if (count == 0) return std::nullopt;
    std::vector<std::pair<py::ssize_t, py::ssize_t>> at;
    at.reserve(static_cast<size_t>(count));
    for (py::ssize_t k = 0; k < count; ++k) {
        auto p = plain_pair(PyList_GET_ITEM(pairs.ptr(), k), width);
        if (!p) return std::nullopt;
        at.push_back(*p);
    }
    // Every cell of X is scanned before the output is built. An infinity or signalling NaN
    // anywhere, even in a column that no pair uses, declines the whole pass.
    for (py::ssize_t r = 0; r < rows; ++r)
        for (py::ssize_t j = 0; j < width; ++j)
            if (signalling_or_infinite(view.val2<double>(r, j))) return std::nullopt;
    // With return_new_cols_only truthy, the output holds only the differences. Otherwise it holds
    // X's columns first. Example: width 3 and 2 pairs give rows×5, or rows×2.
    const bool only_new = qv::truthy(c.arg("return_new_cols_only"));
    const py::ssize_t kept = only_new ? 0 : width;
    py::array_t<double> out({rows, kept + count});
    double *o = out.mutable_data();
    std::vector<double> row(static_cast<size_t>(width));
    for (py::ssize_t r = 0; r < rows; ++r) {
        // Each row is copied into a contiguous buffer, so the copy and the pair lookups below do
        // not depend on X's strides.
        for (py::ssize_t j = 0; j < width; ++j) row[static_cast<size_t>(j)] = view.val2<double>(r, j);
        std::copy(row.begin(), row.begin() + kept, o);
        o += kept;
        for (const auto &[a, b] : at) {
            double d = row[static_cast<size_t>(a)] - row[static_cast<size_t>(b)];
            // Finite operands can still overflow, for example 1e308 - (-1e308). The pass then
            // declines, and the partly filled array is dropped.
            if (std::isinf(d)) return std::nullopt;
            *o++ = std::isnan(d) ? 0.0 : d;
        }
    }
    return std::move(out);
}

// New columns come from one of three sources: the worker pool when requested, the native
// difference pass, or exec_tr called once per pair index. Names, dtypes and JSON objects are then
// built per pair, in the same order as colid_pairs_.
py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object pairs = self.attr("colid_pairs_");
    py::list columns;
    std::optional<py::object> joined;
    if (engine::pool_requested(c, engine::PoolTest::Truthy)) {
        py::object fun = self.attr("fun");
        py::list tasks;
        for (py::handle pair : pairs) {
            auto ab = engine::unpack_pair(pair);
            tasks.append(py::make_tuple(fun, engine::column_of(X, ab.first), engine::column_of(X, ab.second)));
        }
        columns = engine::run_in_pool(c, c.arg("n_jobs"), engine::kElementwiseTask, tasks);
    } else if (!(joined = differences_natively(c, pairs, X))) {
        py::object exec_tr = self.attr("exec_tr");
        for (py::ssize_t i = 0, n = py::len(pairs); i < n; ++i) columns.append(exec_tr(i, X));
    }
    py::object names_in = self.attr("col_names_"), json_in = self.attr("col_as_json_objects_");
    py::object name = self.attr("name");
    engine::UniqueNames unique(c, names_in, engine::NameOrder::InputsFirst);
    py::list names, dtypes, json_objects;
    py::ssize_t i = 0;
    for (py::handle pair : pairs) {
        auto ab = engine::unpack_pair(pair);
        // The proposed name is name(first__second), for example "subtract(a__b)". UniqueNames then
        // alters it if it clashes with the input names or earlier outputs.
        py::object proposed = name + py::str("(") + qv::str(names_in[ab.first]);
        proposed = proposed + py::str("__") + qv::str(names_in[ab.second]);
        names.append(unique.make(proposed + py::str(")")));
        // On the native path, every new column reports the joined array's float64 dtype. Otherwise
        // the i-th computed column is used, and i only advances on that branch.
        dtypes.append(joined ? joined->attr("dtype") : columns[i++].attr("dtype"));
        py::list parameter;
        parameter.append(json_in[ab.first]);
        parameter.append(json_in[ab.second]);
        json_objects.append(engine::function_object(c, name, parameter));
    }
    engine::store_outputs(self, names, dtypes, json_objects);
    // The native array already contains X's columns when they were requested, so it skips
    // computed_result.
    if (joined) return *joined;
    return engine::computed_result(c, columns, X);
}

// Admissibility of column i for argument 1 or 2, its dtype text already read.
bool admissible(Call &c, engine::DatatypeTest &types, int argument, py::handle df, py::ssize_t i, py::handle ty,
                py::handle col_names) {
    // The dtype words for argument 1 or 2 are checked first. The constraint method, which receives
    // the column and its name, runs only for columns whose dtype passes.
    py::handle self = c.self();
    py::object words = self.attr(argument == 1 ? "datatypes1" : "datatypes2");
    if (!types.admits(words, ty)) return false;
    py::object column = engine::column_of(df, i);
    py::object test = self.attr(argument == 1 ? "all_fc1_satisifed" : "all_fc2_satisifed");
    return qv::truthy(test(column, col_names[py::int_(i)]));
}

// str(col_dtypes[i]), with the column names and the column logged before a failure is raised again.
py::object logged_dtype_text(Call &c, py::handle df, py::ssize_t i, py::handle col_names, py::handle col_dtypes) {
    // The callback logs the names and the column only when reading the dtype text fails. The
    // failure then propagates.
    return engine::dtype_text(col_dtypes, i, [&](py::handle) {
        c.g("logger").attr("debug")(col_names);
        c.g("logger").attr("debug")(engine::column_of(df, i));
    });
}

// The descriptor has two dimensions, in argument order: the columns admitted as argument 1, then
// those admitted as argument 2. Only the first scan logs on a failed dtype read.
py::object get_candidates_space_descriptor(Call &c) {
    py::handle df = c.arg("df"), names = c.arg("col_names"), dtypes = c.arg("col_dtypes");
    py::ssize_t width = engine::width_of(df);
    py::object descriptor = c.g("CandidatesSpaceDescriptor")();
    py::list first, second;
    engine::DatatypeTest types1(c), types2(c);
    for (py::ssize_t i = 0; i < width; ++i)
        if (admissible(c, types1, 1, df, i, logged_dtype_text(c, df, i, names, dtypes), names)) first.append(i);
    for (py::ssize_t i = 0; i < width; ++i)
        if (admissible(c, types2, 2, df, i, engine::dtype_text(dtypes, i), names)) second.append(i);
    descriptor.attr("add_dimension_spec")(first);
    descriptor.attr("add_dimension_spec")(second);
    return descriptor;
}

// Enumerates every ordered pair (i, j) with i ≠ j, where i is admitted as argument 1 and j as
// argument 2. The count is checked against the descriptor before commutative deduplication shrinks
// the list.
py::object get_candidates(Call &c) {
    py::handle self = c.self(), df = c.arg("df"), names = c.arg("col_names"), dtypes = c.arg("col_dtypes");
    py::ssize_t width = engine::width_of(df);
    std::vector<std::pair<py::ssize_t, py::ssize_t>> pairs;
    engine::DatatypeTest types1(c), types2(c);
    for (py::ssize_t i = 0; i < width; ++i) {
        if (!admissible(c, types1, 1, df, i, logged_dtype_text(c, df, i, names, dtypes), names)) continue;
        for (py::ssize_t j = 0; j < width; ++j) {
            if (j == i) continue;
            if (admissible(c, types2, 2, df, j, engine::dtype_text(dtypes, j), names)) pairs.emplace_back(i, j);
        }
    }
    py::object descriptor = self.attr("get_candidates_space_descriptor")(df, names, dtypes);
    engine::assert_candidate_count(descriptor, static_cast<py::ssize_t>(pairs.size()));
    py::object commutative = c.g("TransformBase").attr("GetCommutativeTransformNames")();
    if (qv::contains(commutative, self.attr("name"))) {
        // Positions are machine ints: a set of ascending pairs sorted is sorted(set(...)).
        std::set<std::pair<py::ssize_t, py::ssize_t>> unordered;
        // For a commutative name, (1, 0) and (0, 1) both become (0, 1), and the set keeps one copy
        // in ascending order.
        for (auto &p : pairs) unordered.emplace(std::min(p.first, p.second), std::max(p.first, p.second));
        pairs.assign(unordered.begin(), unordered.end());
    }
    py::list out;
    for (auto &p : pairs) out.append(py::make_tuple(p.first, p.second));
    return std::move(out);
}

py::object exec_tr(Call &c) {
    py::handle df = c.arg("df_");
    // Reads pair i of colid_pairs_, so exec_tr needs fit to have run.
    py::object pair = c.self().attr("colid_pairs_")[c.arg("i")];
    auto ab = engine::unpack_pair(pair);
    py::tuple columns = py::make_tuple(engine::column_of(df, ab.first), engine::column_of(df, ab.second));
    // The pair's columns are passed as a tuple to engine::elementwise_column with fun and df.
    return engine::elementwise_column(c, c.self().attr("fun"), columns, df);
}

// The dtype words are resolved before the descriptor is built, because admissible compares column
// dtypes against them.
py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    engine::ColumnMetadata meta = engine::settle_metadata(c);
    self.attr("datatypes1") = engine::resolve(c, self.attr("datatypes1"));
    self.attr("datatypes2") = engine::resolve(c, self.attr("datatypes2"));
    py::object descriptor = self.attr("get_candidates_space_descriptor")(X, meta.names, meta.dtypes);
    // Clearing colid_pairs_ first means a failure in capped_from_descriptor leaves None rather
    // than a previous fit's pairs.
    self.attr("colid_pairs_") = py::none();
    self.attr("colid_pairs_") = engine::capped_from_descriptor(c, descriptor);
    // None from capped_from_descriptor means no cap applied, so every candidate is enumerated and
    // each one is copied into a plain 2-tuple.
    if (self.attr("colid_pairs_").is_none()) {
        py::list pairs;
        for (py::handle candidate : self.attr("get_candidates")(X, meta.names, meta.dtypes))
            pairs.append(py::make_tuple(candidate[py::int_(0)], candidate[py::int_(1)]));
        self.attr("colid_pairs_") = pairs;
    }
    return py::reinterpret_borrow<py::object>(self);
}

// True when the column named dfcname with values dfc passes every constraint for argument 1. The
// next method does the same for argument 2.
py::object all_fc1_satisifed(Call &c) {
    return py::bool_(engine::constraints_pass(c, c.self().attr("feat_constraints1"), c.arg("dfc"), c.arg("dfcname")));
}

py::object all_fc2_satisifed(Call &c) {
    return py::bool_(engine::constraints_pass(c, c.self().attr("feat_constraints2"), c.arg("dfc"), c.arg("dfcname")));
}

}}  // namespace

void build_TA2(qv::Module &mod) {
    using namespace QV_FILE_NS;
    // Binds the pool tasks before the class, so that transform's pool path can find
    // kElementwiseTask.
    engine::bind_pool_tasks(mod);
    py::object none = py::none();
    mod.cls("TA2", {mod.get("DravinaTransformer")})
        .method("__init__",
                {"self", "fun", "name", "datatypes1", "feat_constraints1", "datatypes2", "feat_constraints2",
                 qv::arg("tgraph", none), qv::arg("apply_all", py::bool_(true)), qv::arg("col_names", none),
                 qv::arg("col_dtypes", none), qv::arg("col_as_json_objects", none)},
                init)
        .method("transform", engine::transform_params(), transform)
        .method("get_candidates_space_descriptor", {"self", "df", "col_names", "col_dtypes"},
                get_candidates_space_descriptor)
        .method("get_candidates", engine::candidates_params(), get_candidates)
        .method("exec_tr", {"self", "i", "df_"}, exec_tr)
        .method("namestr", engine::namestr_params(), engine::namestr)
        .method("fit", engine::fit_params(), fit)
        .method("all_fc1_satisifed", {"self", "dfc", "dfcname"}, all_fc1_satisifed)
        .method("all_fc2_satisifed", {"self", "dfc", "dfcname"}, all_fc2_satisifed)
        .finish();
}

}  // namespace forge_core
