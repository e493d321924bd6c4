// RapidLevelMapper: scikit-learn's ordinal encoder with one lookup table per
// column, built in fit, and tolerance of unseen categories.
#include "qv/arg_checks.hpp"
#include "qv/compat.hpp"
#include "qv/compat_estimators.hpp"
#include "qv/compat_sklearn_tags.hpp"
#include "rapid_level_mapper.hpp"

namespace rapid_level_mapper {

namespace { namespace QV_FILE_NS {

// The class name given to mod.cls.
constexpr const char *kName = "RapidLevelMapper";

// Stores the three constructor arguments; in 'error' mode unknown_value is also set to None on the
// instance, otherwise the class attribute applies.
py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("categories") = c.arg("categories");
    self.attr("dtype") = c.arg("dtype");
    self.attr("handle_unknown") = c.arg("handle_unknown");
    if (qv::eq(self.attr("handle_unknown"), py::str("error"))) self.attr("unknown_value") = py::none();
    return py::none();
}

// Checks and records the feature count (reset true), runs OrdinalEncoder.fit on self to fill
// categories_, then builds one {category: position} dict per column, keyed by column index, and
// returns self.
py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    qv::compat::check_n_features(self, X, true);
    c.g("OrdinalEncoder").attr("fit")(self, X);
    py::dict tables;
    // The dict is attached before it is filled; the writes below go into that same object.
    self.attr("ordinalEncodingTables_") = tables;
    py::object categories = self.attr("categories_");
    const size_t n = py::len(categories);
    for (size_t i = 0; i < n; ++i) {
        py::int_ position(i);
        // categories_ [array(['a', 'b']), array([1, 2, 3])] give {0: {'a': 0, 'b': 1}, 1: {1: 0,
        // 2: 1, 3: 2}}.
        tables[position] = positions_table(categories[position]);
    }
    return py::reinterpret_borrow<py::object>(self);
}

// Whether the attribute can be read; any error of the Exception family counts as absence.
bool readable(py::handle obj, const char *name) {
    // Errors outside the Exception family, such as KeyboardInterrupt, propagate.
    try {
        obj.attr(name);
        return true;
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
        return false;
    }
}

// Bitwise ~ on the boolean mask, which selects the unseen entries.
py::object invert(py::handle mask) {
    PyObject *r = PyNumber_Invert(mask.ptr());
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}

// Column i with each unseen entry replaced by the column's first category, in
// a copy wide enough to hold it; the caller's data is never written.
py::object with_first_category(py::handle Xi, py::handle column_categories, py::handle valid_mask) {
    py::object cat_dtype = column_categories.attr("dtype");
    std::string kind = qv::to_std(cat_dtype.attr("kind"));
    // Fixed-width string data is widened when the categories' items are longer, because numpy
    // truncates on assignment; '<U1' data given 'abc' would store 'a'.
    bool widen = (kind == "U" || kind == "S") &&
                 qv::truthy(column_categories.attr("itemsize").attr("__gt__")(Xi.attr("itemsize")));
    py::object copy = widen ? Xi.attr("astype")(cat_dtype) : Xi.attr("copy")();
    copy[invert(valid_mask)] = column_categories[py::int_(0)];
    return copy;
}

// Stands in for OrdinalEncoder._transform and returns (X_int, X_mask): integer codes, and a mask
// that is false at unseen entries, built column by column.
py::object transform_hook(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    // The feature count is checked only once fit has recorded it.
    if (readable(self, "n_features_in_")) qv::compat::check_n_features(self, X, false);
    auto checked = qv::unpack(self.attr("_check_X")(X), 3);
    py::object X_list = checked[0], n_samples = checked[1], n_features = checked[2];

    py::object np = c.g("np");
    py::tuple shape = py::make_tuple(n_samples, n_features);
    // Codes start at zero and the mask starts all True; only columns with unseen entries write
    // into the mask.
    py::object X_int = np.attr("zeros")(shape, py::arg("dtype") = qv::builtin("int"));
    py::object X_mask = np.attr("ones")(shape, py::arg("dtype") = qv::builtin("bool"));

    py::object categories = self.attr("categories_");
    const py::ssize_t n_fitted = static_cast<py::ssize_t>(py::len(categories));
    if (!qv::eq(n_features, py::int_(n_fitted)))
        qv::raise(PyExc_ValueError,
                  "The number of features in X is different to the number of features of the fitted data. The "
                  "fitted data had " + std::to_string(n_fitted) + " features and the X has " +
                      qv::to_std(qv::str(n_features)) + " features.");

    const py::ssize_t n = py::cast<py::ssize_t>(n_features);
    for (py::ssize_t i = 0; i < n; ++i) {
        py::int_ position(i);
        py::object Xi = X_list[position];
        py::object column_categories = categories[position];
        auto found =
            qv::unpack(c.g("_original_encode_check_unknown")(Xi, column_categories, py::arg("return_mask") = true), 2);
        py::object diff = found[0], valid_mask = found[1];
        // If every entry is known, the column goes straight to encoding.
        if (!qv::truthy(np.attr("all")(valid_mask))) {
            // 'error' raises; any other handle_unknown text records the column's mask and encodes
            // unseen entries with the first category's code.
            if (qv::eq(self.attr("handle_unknown"), py::str("error")))
                qv::raise(PyExc_ValueError, "Found unknown categories " + qv::to_std(qv::str(diff)) + " in column " +
                                                std::to_string(i) + " during transform");
            py::tuple column = py::make_tuple(py::slice(py::none(), py::none(), py::none()), position);
            X_mask[column] = valid_mask;
            Xi = with_first_category(Xi, column_categories, valid_mask);
        }
        // With ordinalEncodingTables_ None, the object route builds a table from the categories.
        // check_unknown is false because unseen entries were handled above.
        py::object tables = self.attr("ordinalEncodingTables_");
        py::object fast_encode = c.g("_fast_encode");
        py::object pair = tables.is_none()
                              ? fast_encode(Xi, column_categories, py::arg("encode") = true,
                                            py::arg("check_unknown") = false)
                              : fast_encode(Xi, column_categories, py::arg("encode") = true,
                                            py::arg("check_unknown") = false, py::arg("table") = tables[position]);
        // Column i of X_int takes the codes, the second item of the (uniques, codes) pair.
        X_int[py::make_tuple(py::slice(py::none(), py::none(), py::none()), position)] = pair[py::int_(1)];
    }
    return py::make_tuple(X_int, X_mask);
}

// The base's constraints, with any text accepted as handle_unknown so the
// tolerant modes reach fit.
py::dict parameter_constraints(py::handle base) {
    // The handle_unknown constraint becomes [str], so parameter validation accepts any string.
    py::dict constraints = py::dict(base.attr("_parameter_constraints"));
    py::list any_text;
    any_text.append(qv::builtin("str"));
    constraints["handle_unknown"] = any_text;
    return constraints;
}

}}  // namespace

// Builds the class on OrdinalEncoder. _transform takes the hook signature plus the extra keywords
// that qv::compat reports for the base.
void build_rapid_level_mapper(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object base = mod.get("OrdinalEncoder");
    qv::Params hook_params{"self", "X", qv::arg("handle_unknown", py::str("error")),
                           qv::arg("force_all_finite", py::bool_(true))};
    for (auto &extra : qv::compat::encoder_hook_extra_keywords(base)) hook_params.push_back(extra);
    mod.cls(kName, {base})
        // Attributes the base's fit and transform read but this class's
        // constructor never sets.
        .attr("unknown_value", py::none())
        .attr("encoded_missing_value", mod.get("np").attr("nan"))
        .attr("min_frequency", py::none())
        .attr("max_categories", py::none())
        .attr("_parameter_constraints", parameter_constraints(base))
        .method("__init__",
                {"self", qv::arg("categories", py::str("auto")), qv::arg("dtype", mod.get("np").attr("float64")),
                 qv::arg("handle_unknown", py::str("error"))},
                init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("_transform", hook_params, transform_hook)
        // transform validates X with _check_X's default, which refuses NaN.
        .method("__sklearn_tags__", {"self"},
                qv::compat::sklearn_tags(qv::compat::SklearnTags().allow_nan(false).string().categorical()))
        .finish();
}

}  // namespace rapid_level_mapper
