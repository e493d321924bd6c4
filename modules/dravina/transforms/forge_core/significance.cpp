// NSFA: keeps the significant and protected columns and replaces the rest by
// the leading components of an analyzer.
#include "engine_protocol.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// Docstring attached to NSFA.__init__ when build_NSFA registers the class.
const char *const kInitDoc =
    "\n"
    "        Non-Significant Feature Analyzer - a class for selection significant features from a dataset.\n"
    "        NSFA collects a significant columns. Those columns that are insignificant are analyzed\n"
    "        by an analyzer to retrieve any information about contained data. Retrieved information are\n"
    "        merged with significant columns as a new columns.\n"
    "\n"
    "        Parameters\n"
    "        ----------\n"
    "        significance: a list with significance values of each column,\n"
    "        columns are chosen by value in the place corresponding to their index\n"
    "        protected_cols: indices of columns that a transformer must keep\n"
    "        analyzer: a tool used to analyze zero-significant columns | Supported: PCA\n"
    "        ";

// Returns quietly when X is an np.ndarray. Otherwise it calls ZEM_raise_exception with a TypeError
// whose message fills {0} with the literal "X" and {1} with the ndarray type.
void require_ndarray(Call &c, py::handle X) {
    py::object ndarray = c.g("np").attr("ndarray");
    if (qv::is_instance(X, ndarray)) return;
    py::object message = py::str("Insufficient parameter type {0} (required: {1}).").attr("format")("X", ndarray);
    c.g("ZEM_raise_exception")(py::arg("error_message") = message, py::arg("exception_type") = "TypeError");
}

// The base __init__ runs first, then this sets the attributes that fit and transform read. The
// four fitted attributes start as None, which is how transform detects an unfitted object.
py::object init(Call &c) {
    py::handle self = c.self(), protected_cols = c.arg("protected_cols"), analyzer = c.arg("analyzer");
    c.super_attr("__init__")();
    // A None protected_cols becomes an empty list, so the membership test in fit and the loop in
    // transform still work.
    py::object kept = protected_cols.is_none() ? py::object(py::list()) : py::reinterpret_borrow<py::object>(protected_cols);
    self.attr("significance") = c.arg("significance");
    self.attr("protected_cols") = kept;
    for (const char *name :
         {"protected_cols_transformed_", "significant_columns", "nonsignificant_columns", "num_of_additional_columns"})
        self.attr(name) = py::none();
    // Without an analyzer, a new PCA() is made for each instance.
    self.attr("analyzer") = analyzer.is_none() ? c.g("PCA")() : py::reinterpret_borrow<py::object>(analyzer);
    return py::none();
}

// Splits column positions 0..shape[1]-1 of X into significant and nonsignificant lists.
// significance must be indexable by every position. Only the nonsignificant columns are used to
// fit the analyzer.
py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    require_ndarray(c, X);
    py::ssize_t width = py::cast<py::ssize_t>(X.attr("shape")[py::int_(1)]);
    py::object significance = self.attr("significance"), protected_cols = self.attr("protected_cols");
    py::float_ zero(0.0);
    py::list significant, nonsignificant;
    for (py::ssize_t i = 0; i < width; ++i) {
        py::int_ at(i);
        // The test is strictly greater than 0.0, so a significance of exactly 0 counts as
        // nonsignificant unless the column is protected. Example: significance [0.5, 0, 0] with
        // protected [2] gives significant [0, 2] and nonsignificant [1].
        if (qv::compare_true(py::object(significance[at]), zero, Py_GT) || qv::contains(protected_cols, at))
            significant.append(at);
        else
            nonsignificant.append(at);
    }
    self.attr("significant_columns") = significant;
    self.attr("nonsignificant_columns") = nonsignificant;
    // Nothing to reduce: an analyzer cannot be fitted on zero columns.
    if (nonsignificant.size() > 0) self.attr("analyzer").attr("fit")(select_columns(X, nonsignificant));
    // Returns self, so fit(X).transform(X) can be chained.
    return py::reinterpret_borrow<py::object>(self);
}

// Components whose predecessors explain less than 0.9 of the variance; the
// first output column alone for an analyzer that reports no ratios.
py::object component_selection(Call &c, py::handle analyzer) {
    // An analyzer without explained_variance_ratio_ always yields [0]: only its first output
    // column is taken.
    if (!py::hasattr(analyzer, "explained_variance_ratio_")) {
        py::list first;
        first.append(py::int_(0));
        return std::move(first);
    }
    py::object ratios = analyzer.attr("explained_variance_ratio_");
    py::object sum = c.g("np").attr("sum");
    py::float_ cut(0.9);
    py::list selection;
    // For each i, the sum of ratios[:i] is compared with 0.9. At i = 0 that sum is 0, so component
    // 0 is always chosen. Example: ratios [0.6, 0.35, 0.05] give sums 0, 0.6 and 0.95, so the
    // selection is [0, 1], which includes the component that crosses 0.9.
    for (py::handle i : c.g("range")(analyzer.attr("n_components_"))) {
        py::object before = sum(ratios[py::slice(py::none(), i, py::none())]);
        if (qv::compare_bool(before, cut, Py_LT)) selection.append(i);
    }
    return std::move(selection);
}

// Output is the significant columns of X, in fit order, followed by the selected analyzer
// components of the nonsignificant columns.
py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    require_ndarray(c, X);
    py::object significant = self.attr("significant_columns"), nonsignificant = self.attr("nonsignificant_columns");
    // Both lists are None until fit runs, so this catches a transform made before fit.
    if (significant.is_none() || nonsignificant.is_none())
        c.g("ZEM_raise_exception")(
            py::arg("error_message") = "Missing column indices - transformer needs to be fitted before transformation.");
    py::object kept = select_columns(X, significant);
    py::object result, added;
    // An empty nonsignificant list means fit never fitted the analyzer, so the analyzer is neither
    // called nor given columns here.
    if (qv::truthy(nonsignificant)) {
        py::object analyzer = self.attr("analyzer");
        py::object selection = component_selection(c, analyzer);
        py::object components = analyzer.attr("transform")(select_columns(X, nonsignificant));
        py::object block = select_columns(components, selection);
        // Concatenation along axis 1 puts the kept columns first. Their output positions are
        // therefore their positions in significant_columns.
        result = c.g("np").attr("concatenate")(py::make_tuple(kept, block), py::arg("axis") = 1);
        // The number of component columns appended, for example 2 for the selection [0, 1].
        added = block.attr("shape")[py::int_(1)];
    } else {
        result = kept;
        added = py::int_(0);
    }
    py::dict positions;
    // Maps each protected column index to its output position. For significant [0, 2] and
    // protected [2], the map is {2: 1}.
    for (py::handle p : self.attr("protected_cols")) positions[p] = significant.attr("index")(p);
    self.attr("protected_cols_transformed_") = positions;
    self.attr("num_of_additional_columns") = added;
    return result;
}

}}  // namespace

// Registers NSFA as a subclass of DravinaTransformer. fit accepts an optional y that defaults to
// None.
void build_NSFA(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("NSFA", {mod.get("DravinaTransformer")})
        .method("__init__", {"self", "significance", qv::arg("protected_cols", py::none()), qv::arg("analyzer", py::none())},
                init, kInitDoc)
        .method("transform", {"self", "X"}, transform)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .finish();
}

}  // namespace forge_core
