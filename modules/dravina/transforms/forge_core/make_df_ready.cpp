// MakeDFReady: keeps, by position, the columns that were numeric at fit.
#include "engine_protocol.hpp"
#include "qv/arrays.hpp"

namespace forge_core {
namespace { namespace QV_FILE_NS {

// name, uid and long_name are one uid string with the prefix "SkReady-"; run_ stays None until
// fit.
py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("name") = uid_text(c, "SkReady-");
    self.attr("uid") = self.attr("name");
    self.attr("long_name") = self.attr("name");
    self.attr("run_") = py::none();
    return py::none();
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    // Calling transform before fit raises ValueError.
    if (self.attr("run_").is_none()) qv::raise(PyExc_ValueError, "MakeDFReady issue");
    try {
        py::object by_position = X.attr("iloc");
        // Picks by position the columns recorded at fit; a frame narrower than at fit fails here.
        return select_columns(by_position, self.attr("numeric_colids_"));
    } catch (py::error_already_set &e) {
        py::object caught = e.value();
        // On failure it logs the column count of X and the positions it expected, then raises a
        // plain Exception in place of the caught error.
        while_handling(caught, [&] {
            py::object logger = c.g("logger");
            Py_ssize_t width = PyObject_Length(X.attr("columns").ptr());
            if (width < 0) qv::throw_current();
            logger.attr("error")(py::str("present columns: ") + qv::str(py::int_(width)));
            logger.attr("error")(py::str("numeric columns to keep") + qv::str(self.attr("numeric_colids_")));
            qv::raise(PyExc_Exception, "Issue in MakeDFReady.transform");
        });
        throw;
    }
}

// run_ is set before any column is read, and numeric_colids_ is bound to the list before it is
// filled, so it holds the positions appended so far. For columns of dtypes int64, object, float64
// it ends as [0, 2].
py::object fit(Call &c) {
    py::handle self = c.self();
    self.attr("run_") = py::bool_(true);
    // X is wrapped in a DataFrame so an array input gets columns as well.
    py::object frame = c.g("pd").attr("DataFrame")(c.arg("X"));
    py::list names(frame.attr("columns"));
    py::list numeric;
    self.attr("numeric_colids_") = numeric;
    for (py::ssize_t i = 0; i < static_cast<py::ssize_t>(names.size()); ++i) {
        try {
            py::object column = select_columns(frame.attr("iloc"), py::int_(i));
            py::str dtype = qv::str(qv::in_native_order(column.attr("dtype")));
            if (qv::contains(c.g("FrameKit").attr("NumericDataTypes")(), dtype)) numeric.append(py::int_(i));
        } catch (py::error_already_set &e) {
            py::object caught = e.value();
            // A column whose dtype cannot be read is logged and skipped, never kept.
            while_handling(caught, [&] {
                py::object logger = c.g("logger");
                logger.attr("debug")(select_columns(frame.attr("iloc"), py::int_(i)));
                // str(): an integer label must not turn a skipped column into a TypeError.
                logger.attr("debug")(py::str("colname=") + qv::str(names[i]));
            });
        }
    }
    return py::reinterpret_borrow<py::object>(self);
}

}}  // namespace

void build_MakeDFReady(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("MakeDFReady")
        .method("__init__", {"self"}, init)
        .method("transform", {"self", "X", qv::arg("n_jobs", py::int_(1))}, transform)
        .method("fit", {"self", "X", "y"}, fit)
        .finish();
}

}  // namespace forge_core
