// TB2: one fitted two-input estimator per column pair, on a frame.
//
// Pairs hold column labels, and every step picks columns by those labels, so
// frames labelled otherwise than 0 .. n-1 are read consistently too.
#include <cmath>
#include <limits>

#include "../engine_protocol.hpp"
#include "qv/arrays.hpp"
#include "qv/compat_pandas.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

py::object init(Call &c) {
    engine::construct(c, {"tans_class", "name", "datatypes1", "feat_constraints1", "datatypes2", "feat_constraints2",
                          "tgraph", "apply_all"});
    engine::empty_list_if_none(c, "feat_constraints1");
    engine::empty_list_if_none(c, "feat_constraints2");
    py::handle tans_class = c.arg("tans_class");
    c.self().attr("name") = engine::if_none(c.arg("name"), [&] { return tans_class.get_type().attr("__name__"); });
    engine::set_identity(c, "TB2-", c.arg("name"));
    return py::none();
}

// df[[label]] or df[[a, b]]: the columns as a frame that keeps their labels.
py::object frame_of(py::handle df, py::list labels) { return qv::getitem(df, labels); }

py::object series_of(py::handle df, py::handle label) { return qv::getitem(df, label); }

bool admissible(py::handle self, const char *datatypes, const char *test, py::handle df, py::handle label) {
    py::object column = series_of(df, label);
    if (!qv::contains(self.attr(datatypes), qv::str(column.attr("dtype")))) return false;
    return qv::truthy(self.attr(test)(column));
}

// `a == b` as the expression's truth value: no identity shortcut, so a NaN
// label is not skipped as its own partner.
bool equal(py::handle a, py::handle b) { return qv::compare_true(a, b, Py_EQ); }

py::object get_candidates(Call &c) {
    py::handle self = c.self(), df = c.arg("df");
    py::list pairs;
    py::object labels = df.attr("columns");
    for (py::handle first : labels) {
        if (!admissible(self, "datatypes1", "all_fc1_satisifed", df, first)) continue;
        for (py::handle second : labels) {
            if (equal(second, first)) continue;
            if (admissible(self, "datatypes2", "all_fc2_satisifed", df, second))
                pairs.append(py::make_tuple(first, second));
        }
    }
    return std::move(pairs);
}

py::object get_candidates_space_descriptor(Call &c) {
    py::handle self = c.self(), df = c.arg("df");
    py::list firsts, seconds;
    for (py::handle label : df.attr("columns"))
        if (admissible(self, "datatypes1", "all_fc1_satisifed", df, label)) firsts.append(label);
    for (py::handle label : df.attr("columns"))
        if (admissible(self, "datatypes2", "all_fc2_satisifed", df, label)) seconds.append(label);
    py::object descriptor = c.g("CandidatesSpaceDescriptor")();
    descriptor.attr("add_dimension_spec")(firsts);
    descriptor.attr("add_dimension_spec")(seconds);
    return descriptor;
}

py::object all_fc_satisfied(Call &c, const char *constraints) {
    py::handle dfc = c.arg("dfc");
    return py::bool_(engine::constraints_pass(c, c.self().attr(constraints), dfc, dfc.attr("name")));
}

py::object fit(Call &c) {
    py::handle self = c.self();
    self.attr("datatypes1") = engine::resolve(c, self.attr("datatypes1"));
    self.attr("datatypes2") = engine::resolve(c, self.attr("datatypes2"));
    py::object df = c.g("pd").attr("DataFrame")(c.arg("X"));
    self.attr("col_id_pairs_") = self.attr("get_candidates")(df);
    self.attr("col_id_pairs_") = engine::capped_list(c, self.attr("col_id_pairs_"));
    py::list tobjects;
    self.attr("tobjects_") = tobjects;
    py::object tans_class = self.attr("tans_class");
    for (py::handle pair : self.attr("col_id_pairs_")) {
        auto [a, b] = engine::unpack_pair(pair);
        py::object tobj = tans_class();
        py::list labels;
        labels.append(a);
        labels.append(b);
        py::object fitted = tobj.attr("fit")(frame_of(df, labels));
        tobjects.append(fitted.is_none() ? tobj : fitted);
    }
    return py::reinterpret_borrow<py::object>(self);
}

// transform's pd.DataFrame(X), for a numeric ndarray X built from a
// column-ordered copy. pandas keeps a 2-D array as one block of its
// transpose, and each pair's one-column frames are taken out of that block;
// with the columns sequential in memory those takes read sequentially instead
// of one strided read per row. The frame has the same labels, index, dtypes
// and values; transform only reads it and returns new frames, so that it
// shares no memory with X cannot be seen.
py::object source_frame(Call &c, py::handle X) {
    py::object DataFrame = c.g("pd").attr("DataFrame");
    if (!qv::is_exact_ndarray(X)) return DataFrame(X);
    py::array a = py::reinterpret_borrow<py::array>(X);
    char kind = qv::dtype_kind(X);
    bool numeric = kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b';
    if (a.ndim() != 2 || !numeric || (a.flags() & py::array::f_style)) return DataFrame(X);
    return DataFrame(c.g("np").attr("asfortranarray")(X));
}

// df[[label]] in the pair loop. On a frame whose column index is the
// RangeIndex 0 .. n-1, df[[a]] for an exact int a in range finds a at
// position a and takes that column: the same take, hence the same frame,
// without the label lookup. Any other frame or label goes through df[[label]].
class ColumnFrames {
public:
    explicit ColumnFrames(py::handle df) : df_(df) {
        py::object labels = df.attr("columns");
        if (Py_TYPE(labels.ptr()) != reinterpret_cast<PyTypeObject *>(qv::import_module("pandas").attr("RangeIndex").ptr()))
            return;
        if (!qv::eq(labels.attr("start"), py::int_(0)) || !qv::eq(labels.attr("step"), py::int_(1))) return;
        width_ = static_cast<long long>(py::len(labels));
        by_position_ = true;
    }

    py::object of(py::handle label) const {
        py::list labels;
        labels.append(label);
        if (by_position_ && PyLong_CheckExact(label.ptr())) {
            int overflow = 0;
            const long long at = PyLong_AsLongLongAndOverflow(label.ptr(), &overflow);
            if (!overflow && at >= 0 && at < width_) return qv::compat::take_columns_as_listed(df_, labels);
        }
        return frame_of(df_, labels);
    }

private:
    py::handle df_;
    bool by_position_ = false;
    long long width_ = 0;
};

// Copies one column into a column of the output with NaN and both infinities
// set to 0, as nan_to_num(nan=0, posinf=0, neginf=0) does in place.
template <class T>
void copy_cleaned(const qv::ArrayView &from, py::ssize_t j, bool one_dimensional, T *to, py::ssize_t rows) {
    for (py::ssize_t i = 0; i < rows; ++i) {
        T v = one_dimensional ? from.val1<T>(i) : from.val2<T>(i, j);
        to[i] = std::isfinite(v) ? v : T(0);
    }
}

// A result as a frame by the name of its type: a series gives its values,
// a sparse matrix its dense form.
py::object as_frame(Call &c, py::object result) {
    py::object DataFrame = c.g("pd").attr("DataFrame");
    std::string kind = qv::to_std(result.get_type().attr("__name__"));
    if (kind == "Series") return DataFrame(result.attr("to_numpy")());
    if (kind == "csr_matrix") return DataFrame(result.attr("todense")());
    return DataFrame(result);
}

// The output frame when the source columns and every generated column share
// one numpy float dtype: one new array, filled column by column and cleaned
// with nan_to_num. Same frame as concat + replace: in a float column replace
// sets exactly the NaN and infinite entries to 0 and keeps the dtype, concat
// keeps the dtype and joins the labels with Index.append, and afterwards no
// null is left, so there is nothing to log. None when any column differs.
py::object one_float_block(Call &c, py::handle source, py::dict generated) {
    py::object dtypes = source.attr("dtypes");
    py::ssize_t width = py::len(dtypes), rows = py::len(source.attr("index"));
    if (width == 0) return py::none();
    py::object dtype = dtypes.attr("iloc")[py::int_(0)];
    if (!py::isinstance<py::dtype>(dtype) || py::cast<py::dtype>(dtype).kind() != 'f') return py::none();
    for (py::handle d : dtypes.attr("to_numpy")())
        if (!qv::eq(d, dtype)) return py::none();
    for (auto item : generated) {
        py::handle values = item.second;
        if (!qv::is_exact_ndarray(values) || !qv::eq(values.attr("dtype"), dtype) || py::len(values.attr("shape")) != 1 ||
            py::len(values) != rows)
            return py::none();
    }
    py::object np = c.g("np"), pd = c.g("pd");
    py::object out = np.attr("empty")(py::make_tuple(rows, width + py::len(generated)), dtype, py::arg("order") = "F");
    py::ssize_t itemsize = py::cast<py::ssize_t>(dtype.attr("itemsize"));
    if (qv::is_native_dtype(dtype) && (itemsize == 4 || itemsize == 8)) {
        // float32 and float64: fill and clean each column in one native pass.
        py::array target = py::reinterpret_borrow<py::array>(out);
        char *base = static_cast<char *>(target.mutable_data());
        auto fill = [&](py::handle from, py::ssize_t j, py::ssize_t at, bool one_dimensional) {
            qv::ArrayView view(from);
            char *to = base + at * rows * itemsize;
            if (itemsize == 4)
                copy_cleaned(view, j, one_dimensional, reinterpret_cast<float *>(to), rows);
            else
                copy_cleaned(view, j, one_dimensional, reinterpret_cast<double *>(to), rows);
        };
        py::object values = source.attr("to_numpy")();
        for (py::ssize_t j = 0; j < width; ++j) fill(values, j, j, false);
        py::ssize_t at = width;
        py::list names;
        for (auto item : generated) {
            fill(item.second, 0, at++, true);
            names.append(item.first);
        }
        py::object labels = source.attr("columns");
        if (py::len(names)) labels = labels.attr("append")(pd.attr("Index")(names));
        return pd.attr("DataFrame")(out, py::arg("index") = source.attr("index"), py::arg("columns") = labels,
                                    py::arg("copy") = false);
    }
    py::object all = qv::full_slice();
    out[py::make_tuple(all, py::slice(0, width, 1))] = source.attr("to_numpy")();
    py::ssize_t j = width;
    py::list names;
    for (auto item : generated) {
        out[py::make_tuple(all, j++)] = item.second;
        names.append(item.first);
    }
    np.attr("nan_to_num")(out, py::arg("copy") = false, py::arg("nan") = 0, py::arg("posinf") = 0,
                          py::arg("neginf") = 0);
    py::object labels = source.attr("columns");
    if (py::len(names)) labels = labels.attr("append")(pd.attr("Index")(names));
    return pd.attr("DataFrame")(out, py::arg("index") = source.attr("index"), py::arg("columns") = labels,
                                py::arg("copy") = false);
}

py::object transform(Call &c) {
    py::handle self = c.self();
    py::object pd = c.g("pd");
    py::object source = source_frame(c, c.arg("X"));
    py::object name = self.attr("name");
    // Names are made unique against the output frame's labels. For str
    // proposals, membership in the list of labels equals membership in the
    // frame's column index: a str equals (and hashes like) only str labels.
    engine::UniqueNames unique(c, py::list(source.attr("columns")), engine::NameOrder::InputsFirst);
    py::dict generated;
    py::list tobjects = self.attr("tobjects_");
    const ColumnFrames frames(source);
    py::ssize_t i = 0;
    for (py::handle pair : self.attr("col_id_pairs_")) {
        auto [a, b] = engine::unpack_pair(pair);
        py::object first = frames.of(a), second = frames.of(b);
        py::object out = as_frame(c, tobjects[i++].attr("transform")(first, second));
        py::object out_labels = out.attr("columns");
        py::ssize_t width = py::len(out_labels);
        py::object arguments = py::str("(") + qv::str(a) + py::str("__") + qv::str(b) + py::str(")");
        py::object iloc = out.attr("iloc");
        for (py::ssize_t j = 0; j < width; ++j) {
            py::object proposed = width == 1 ? name + arguments
                                             : name + py::str("_") + qv::str(out_labels[py::int_(j)]) + arguments;
            py::object values = iloc[py::make_tuple(py::slice(py::none(), py::none(), py::none()), j)];
            generated[unique.make(proposed)] = values.attr("to_numpy")();
        }
    }
    py::object result = one_float_block(c, source, generated);
    if (!result.is_none()) return result;
    result = source;
    if (py::len(generated)) {
        py::object block = pd.attr("DataFrame")(generated, py::arg("index") = source.attr("index"));
        result = pd.attr("concat")(py::make_tuple(source, block), py::arg("axis") = 1);
    }
    result = qv::compat::replace_non_finite_with_zero(result);
    py::object has_null = result.attr("isnull")().attr("values").attr("any")();
    if (qv::truthy(has_null))
        qv::log_debug(c, [&] {
            return py::str("Null values in newly transformed df through ") + name + py::str(" : ") + qv::str(has_null) +
                   py::str(" ");
        });
    return result;
}

py::object exec_tr(Call &c) {
    py::handle self = c.self(), df = c.arg("df_");
    py::object i = py::reinterpret_borrow<py::object>(c.arg("i"));
    auto [a, b] = engine::unpack_pair(self.attr("col_id_pairs_")[i]);
    return self.attr("tobjects_")[i].attr("transform")(series_of(df, a), series_of(df, b));
}

}}  // namespace

void build_TB2(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("TB2", {mod.get("DravinaTransformer")})
        .method("__init__",
                {"self", "tans_class", "name", "datatypes1", "feat_constraints1", "datatypes2", "feat_constraints2",
                 qv::arg("tgraph", py::none()), qv::arg("apply_all", py::bool_(true))},
                init)
        .method("fit", {"self", "X", "y"}, fit)
        .method("transform", engine::transform_params(), transform)
        .method("get_candidates", {"self", "df"}, get_candidates)
        .method("get_candidates_space_descriptor", {"self", "df", "col_names", "col_dtypes"},
                get_candidates_space_descriptor)
        .method("all_fc1_satisifed", {"self", "dfc"}, [](Call &c) { return all_fc_satisfied(c, "feat_constraints1"); })
        .method("all_fc2_satisifed", {"self", "dfc"}, [](Call &c) { return all_fc_satisfied(c, "feat_constraints2"); })
        .method("exec_tr", {"self", "i", "df_"}, exec_tr)
        .method("namestr", engine::namestr_params(), engine::namestr)
        .finish();
}

}  // namespace forge_core
