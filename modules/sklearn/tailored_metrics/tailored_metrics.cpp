// TailoredMetrics: root-mean-square errors and the normalised Gini
// coefficient; each construction writes their scorers into scikit-learn's
// scorer table and the functions into sklearn.metrics.
#include "tailored_metrics.hpp"

#include "qv/compat_estimators.hpp"

namespace tailored_metrics {

namespace { namespace QV_FILE_NS {
using qv::Call;

// One scorer registration: table key, static method name and scorer direction.
struct Registration {
    const char *key;        // scorer-table entry
    const char *function;   // static method, also bound under this name in sklearn.metrics
    bool greater_is_better;
};

// What each construction registers, in this order.
constexpr Registration kRegistrations[] = {
    {"neg_root_mean_squared_error", "root_mean_squared_error", false},
    {"neg_root_mean_squared_log_error", "root_mean_squared_log_error", false},
    {"normalized_gini_coefficient", "normalized_gini_coefficient", true},
};

// The module's SCORERS, then every other table get_scorer reads.
std::vector<py::object> scorer_tables(const Call &c) {
    // The module's SCORERS comes first; a table that is that same object is not added a second
    // time.
    std::vector<py::object> tables{c.g("SCORERS")};
    for (py::object &t : qv::compat::scorer_tables())
        if (t.ptr() != tables.front().ptr()) tables.push_back(t);
    return tables;
}

// Each construction makes new scorers with make_scorer, writes them into every scorer table and
// binds each plain function into sklearn.metrics; a second construction overwrites the same keys.
py::object init(Call &c) {
    py::object cls = c.g("TailoredMetrics");
    for (const Registration &r : kRegistrations) {
        py::object function = cls.attr(r.function);
        // With greater_is_better false, make_scorer negates the error, which matches the neg_
        // prefix of the first two keys.
        py::object scorer = c.g("make_scorer")(function, py::arg("greater_is_better") = r.greater_is_better);
        for (py::object &table : scorer_tables(c)) table[r.key] = scorer;
        c.g("me").attr(r.function) = function;
    }
    // The outside composite scorer is optional: whatever stops it is dropped.
    try {
        // Any Exception-family error raised here, including from a failed name lookup, is dropped;
        // others propagate.
        py::object composite = c.g("CompositeScorer")(py::arg("use_cache") = false);
        for (py::object &table : scorer_tables(c)) table["CompositeScorer"] = composite;
    } catch (py::error_already_set &e) {
        if (!qv::is_exception_family(e.value())) throw;
    }
    return py::none();
}

// Computes x ** 0.5 through the number protocol, so a per-output array from multioutput takes
// elementwise roots.
py::object power_half(py::handle value) {
    py::float_ half(0.5);
    return qv::steal(PyNumber_Power(value.ptr(), half.ptr(), Py_None));
}

py::object root_of(const Call &c, const char *metric) {
    // Every argument is passed through by keyword to the metric named by the module global.
    return power_half(c.g(metric)(c.arg("y_true"), c.arg("y_pred"), py::arg("sample_weight") = c.arg("sample_weight"),
                                  py::arg("multioutput") = c.arg("multioutput")));
}

py::object root_mean_squared_log_error(Call &c) { return root_of(c, "mean_squared_log_error"); }
py::object root_mean_squared_error(Call &c) { return root_of(c, "mean_squared_error"); }


// Rows of (actual, pred, index) are sorted by descending pred. The sum of the cumulative loss
// shares, minus (n+1)/2, divided by n, gives the result. For actual [1, 0] and pred [0.9, 0.1]:
// cumsum [1, 1] sums to 2, 2/1 - 1.5 = 0.5, and 0.5/2 = 0.25.
py::object gini(Call &c) {
    py::handle actual = c.arg("actual"), pred = c.arg("pred");
    if (Call::asserts_enabled() && py::len(actual) != py::len(pred)) qv::raise(PyExc_AssertionError);
    py::object np = c.g("np");
    const py::ssize_t n = static_cast<py::ssize_t>(py::len(actual));
    py::object stacked = np.attr("c_")[py::make_tuple(actual, pred, np.attr("arange")(n))];
    py::object all = np.attr("asarray")(stacked, py::arg("dtype") = qv::builtin("float"));
    auto column = [&](int j) { return all[py::make_tuple(py::slice(py::none(), py::none(), py::none()), j)]; };
    // Descending prediction; rows with equal predictions keep their input order.
    py::object descending = qv::steal(PyNumber_Multiply(py::int_(-1).ptr(), column(1).ptr()));
    // lexsort sorts by its last key first, so the order is descending pred, with the index
    // breaking ties.
    all = all[np.attr("lexsort")(py::make_tuple(column(2), descending))];
    py::object total_losses = column(0).attr("sum")();
    py::object gini_sum = qv::steal(PyNumber_TrueDivide(column(0).attr("cumsum")().attr("sum")().ptr(), total_losses.ptr()));
    py::float_ middle((static_cast<double>(n) + 1) * 0.5);
    gini_sum = qv::steal(PyNumber_Subtract(gini_sum.ptr(), middle.ptr()));
    return qv::steal(PyNumber_TrueDivide(gini_sum.ptr(), py::int_(n).ptr()));
}

// Divides by gini(a, a), the ordering by the actual values themselves, so ranking exactly as the
// actual values do gives 1.0; for the example above, 0.25 / 0.25 = 1.0.
py::object normalized_gini_coefficient(Call &c) {
    py::object cls = c.g("TailoredMetrics");
    py::handle a = c.arg("a"), p = c.arg("p");
    // Both calls go through the class's bound static method.
    py::object g = cls.attr("gini")(a, p);
    py::object selfg = cls.attr("gini")(a, a);
    return qv::steal(PyNumber_TrueDivide(g.ptr(), selfg.ptr()));
}

}}  // namespace

void build_tailored_metrics(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::object none = py::none(), uniform = py::str("uniform_average");
    // The signature shared by both root-mean-square methods, matching the keywords of
    // scikit-learn's metrics.
    qv::Params rms{"y_true", "y_pred", qv::arg("sample_weight", none), qv::arg("multioutput", uniform)};
    mod.cls("TailoredMetrics")
        .method("__init__", {"self"}, init)
        .staticmethod("root_mean_squared_log_error", rms, root_mean_squared_log_error)
        .staticmethod("root_mean_squared_error", rms, root_mean_squared_error)
        .staticmethod("gini", {"actual", "pred"}, gini)
        .staticmethod("normalized_gini_coefficient", {"a", "p"}, normalized_gini_coefficient)
        .finish();
}

}  // namespace tailored_metrics
