// StringLabeler: object columns become epoch or label-code columns, other
// columns are cast to their declared dtype, plain text columns are left out.
#include "addons.hpp"
#include "qv/bound_at_load.hpp"
#include "qv/compat.hpp"
#include "qv/compat_pandas_dates.hpp"
#include "qv/date_parts.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "StringLabeler";

py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("drop_string_cols") = c.arg("drop_string_cols");
    self.attr("datetime_to_epoch") = c.arg("datetime_to_epoch");
    self.attr("col_names") = c.arg("col_names");
    self.attr("col_dtypes") = c.arg("col_dtypes");
    self.attr("name") = py::str(kName);
    py::str uid = uid_text(c, std::string("TA2-") + kName + "_");
    self.attr("uid") = uid;
    self.attr("long_name") = uid;
    return py::none();
}

py::object given_or(py::handle given, py::handle fallback) {
    return py::reinterpret_borrow<py::object>(given.is_none() ? fallback : given);
}

bool predicate(const Call &c, const char *name, py::handle col) {
    return qv::truthy(c.g(kColumnChecks).attr(name)(col));
}

// is_categorical(column) and, when true, get_label_map(column) from the
// column's exact-str label map (exact_str_label_map). There is_categorical
// counts the distinct strings (as np.unique would, sorting by code point) and
// answers (count < 20 and count / rows < 0.1) or count == 2; the label map
// holds exactly those strings as keys, so its size is that count. None: not
// categorical; nullopt: a name rebound since load.
const qv::BoundNames kFusedNames{"col_checks.is_categorical", "StringLabeler.get_label_map"};

std::optional<py::object> categorical_label_map(Call &c, py::handle column, const py::dict &map) {
    if (!py::type::of(c.self()).is(c.defining_class())) return std::nullopt;
    if (py::dict(c.self().attr("__dict__")).contains("get_label_map") || !kFusedNames.intact(c)) return std::nullopt;
    if (!c.g(kColumnChecks).attr("np").attr("unique").is(qv::import_module("numpy").attr("unique")))
        return std::nullopt;
    const size_t count = py::len(map), rows = py::len(column);
    bool categorical = (count < 20 && static_cast<double>(count) / static_cast<double>(rows) < 0.1) || count == 2;
    if (!categorical) return py::none();
    return map;
}

// is_string_in_datetime_format(column) asked of the column's distinct texts.
// The predicate is true exactly when pd.to_datetime(column) raises nothing
// (read through the one date reading of the package). For an object array
// that pandas' own should_cache accepts and that holds fewer distinct values
// than rows, to_datetime converts unique(column) (the distinct values in
// order of first appearance, which for exact strs are the label map's keys
// in its order) with the very call that to_datetime(uniques) makes, since
// uniques has no repeat to cache; an error of that call leaves to_datetime
// unchanged, and without one every row is mapped to its value's result, in
// the same dtype. So both columns parse or fail alike, with the same utc
// retry, the same offsets and the same units, and the predicate answers
// alike. nullopt: a name rebound since load, or pandas would not cache.
const qv::BoundNames kDateNames{"col_checks.is_string_in_datetime_format", "col_checks.pd"};

std::optional<bool> date_test_of_distinct_texts(Call &c, py::handle column, const py::dict &map) {
    const size_t distinct = py::len(map);
    if (distinct >= static_cast<size_t>(py::len(column)) || !kDateNames.intact(c)) return std::nullopt;
    std::optional<bool> cached = qv::compat::to_datetime_would_cache(column);
    if (!cached || !*cached) return std::nullopt;
    py::array uniques = qv::new_object_array({static_cast<py::ssize_t>(distinct)});
    char *slot = static_cast<char *>(uniques.mutable_data());
    for (auto item : map) {
        qv::store_object(slot, item.first.ptr());
        slot += sizeof(PyObject *);
    }
    return predicate(c, "is_string_in_datetime_format", uniques);
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object col_names = given_or(c.arg("col_names"), self.attr("col_names"));
    py::object col_dtypes = given_or(c.arg("col_dtypes"), self.attr("col_dtypes"));
    self.attr("col_names_") = col_names;
    self.attr("col_dtypes_") = col_dtypes;
    py::object count = X.attr("shape")[py::int_(1)];
    self.attr("col_count_") = count;
    py::list string_feats, categorical_feats, datetime_feats;
    py::dict label_maps;
    self.attr("string_feats_") = string_feats;
    self.attr("string_categorical_feats_") = categorical_feats;
    self.attr("label_maps_") = label_maps;
    self.attr("string_datetime_feats_") = datetime_feats;

    const Py_ssize_t n = py::cast<Py_ssize_t>(count);
    const py::str object_text("object");
    for (Py_ssize_t k = 0; k < n; ++k) {
        py::int_ i(k);
        py::object dtype = col_dtypes[i];
        if (!qv::eq(dtype, object_text) && !qv::compat::is_text_dtype(dtype)) continue;
        string_feats.append(i);
        // The distinct texts of an exact-str column, read once for both tests.
        std::optional<py::dict> map = exact_str_label_map(column(X, i));
        // Only the True object itself turns date detection on.
        if (self.attr("datetime_to_epoch").ptr() == Py_True) {
            std::optional<bool> dates = map ? date_test_of_distinct_texts(c, column(X, i), *map) : std::nullopt;
            if (!dates) {
                dates = predicate(c, "is_string_in_datetime_format", column(X, i));
                // Whatever ran may have written to X.
                if (map) map = exact_str_label_map(column(X, i));
            }
            if (*dates) {
                datetime_feats.append(i);
                continue;
            }
        }
        if (auto fused = map ? categorical_label_map(c, column(X, i), *map) : std::nullopt) {
            if (fused->is_none()) continue;
            categorical_feats.append(i);
            label_maps[i] = *fused;
        } else if (predicate(c, "is_categorical", column(X, i))) {
            categorical_feats.append(i);
            label_maps[i] = self.attr("get_label_map")(column(X, i));
        }
    }
    return py::reinterpret_borrow<py::object>(self);
}

bool listed(py::handle self, const char *list, py::handle i) { return qv::contains(self.attr(list), i); }

py::object as_one_column(py::handle values) {
    return values[py::make_tuple(py::slice(py::none(), py::none(), py::none()), py::none())];
}

std::string width_message(py::handle fitted, py::handle given) {
    return "Input dimensions not the same as in fit (" + qv::to_std(qv::str(fitted)) + ") and predict (" +
           qv::to_std(qv::str(given)) + ")";
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object np = c.g("np");
    py::object n = X.attr("shape")[py::int_(1)];
    py::list pieces, names, dtypes;
    self.attr("new_column_names_") = names;
    self.attr("new_column_dtypes_") = dtypes;
    py::object fitted = self.attr("col_count_");
    if (qv::compare_bool(n, fitted, Py_NE)) qv::raise(PyExc_ValueError, width_message(fitted, n));

    const Py_ssize_t width = py::cast<Py_ssize_t>(n);
    for (Py_ssize_t k = 0; k < width; ++k) {
        py::int_ i(k);
        py::object values, name, dtype;
        if (listed(self, "string_categorical_feats_", i)) {
            values = self.attr("get_labels")(column(X, i), self.attr("label_maps_")[i]);
            name = qv::str(self.attr("col_names_")[i]) + py::str("__catlist");
            dtype = np.attr("int16");
        } else if (listed(self, "string_datetime_feats_", i)) {
            values = self.attr("get_epochs_from_datetime")(column(X, i));
            name = qv::str(self.attr("col_names_")[i]) + py::str("__dt");
            dtype = np.attr("int64");
        } else if (listed(self, "string_feats_", i)) {
            continue;
        } else {
            dtype = self.attr("col_dtypes_")[i];
            values = column(X, i).attr("astype")(dtype);
            name = self.attr("col_names_")[i];
        }
        pieces.append(as_one_column(values));
        names.append(name);
        dtypes.append(dtype);
    }
    // Every column a plain text column: an empty table of the input's rows
    // rather than concatenate's refusal of an empty sequence.
    py::object result = py::len(pieces) == 0
                            ? np.attr("empty")(py::make_tuple(X.attr("shape")[py::int_(0)], 0))
                            : np.attr("concatenate")(py::tuple(pieces), py::arg("axis") = 1);
    if (Call::asserts_enabled()) {
        Py_ssize_t expected = width - py::len(self.attr("string_feats_")) +
                              py::len(self.attr("string_categorical_feats_")) +
                              py::len(self.attr("string_datetime_feats_"));
        if (!qv::eq(result.attr("shape")[py::int_(1)], py::int_(expected))) qv::raise(PyExc_AssertionError);
    }
    return result;
}

// The date read fit's date test made: a column of mixed UTC offsets is one
// of naive UTC instants, which pandas 3 parses only when asked for utc.
py::object get_epochs_from_datetime(Call &c) {
    py::object stamps = qv::dates::read(c.g("pd"), c.arg("column"));
    return qv::compat::datetime_values(stamps).attr("astype")(c.g("np").attr("int64"));
}

}}  // namespace

void build_string_labeler(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls(kName)
        .method("__init__",
                {"self", qv::arg("drop_string_cols", py::bool_(true)), qv::arg("datetime_to_epoch", py::bool_(true)),
                 qv::arg("col_names", py::none()), qv::arg("col_dtypes", py::none())},
                init)
        .method("fit", {"self", "X", "y", qv::arg("col_names", py::none()), qv::arg("col_dtypes", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("get_epochs_from_datetime", {"self", "column"}, get_epochs_from_datetime)
        .staticmethod("get_labels", {"column", "label_map"}, get_labels)
        .staticmethod("get_label_map", {"dfc"}, get_label_map)
        .finish();
}

}  // namespace addons
