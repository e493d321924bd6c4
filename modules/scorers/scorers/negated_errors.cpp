// Negated root-mean-square errors: larger is better.
#include "negated_errors.hpp"

namespace scorers {

namespace { namespace QV_FILE_NS {
// Adds 1 through Python's number protocol, so a numpy array adds elementwise, then takes numpy's
// log: the result is log(1 + x) for each entry.
py::object log1p_of(const qv::Call &c, py::handle x) {
    py::int_ one(1);
    return c.g("np").attr("log")(qv::steal(PyNumber_Add(x.ptr(), one.ptr())));
}
}}  // namespace

py::object neg_root_mean_squared_log_error(qv::Call &c) {
    using namespace QV_FILE_NS;
    py::handle y_true = c.arg("y_true"), y_pred = c.arg("y_pred");
    // The length check runs only when asserts are enabled, and it raises a bare AssertionError.
    if (qv::Call::asserts_enabled() && py::len(y_true) != py::len(y_pred)) qv::raise(PyExc_AssertionError);
    py::object pred_log = log1p_of(c, y_pred);
    py::object true_log = log1p_of(c, y_true);
    py::object diff = qv::steal(PyNumber_Subtract(pred_log.ptr(), true_log.ptr()));
    py::object mean = c.g("np").attr("square")(diff).attr("mean")();
    py::float_ half(0.5);
    // Square root as mean ** 0.5, then negated so that a smaller error scores higher; for example,
    // a mean of 4.0 gives -2.0.
    py::object root = qv::steal(PyNumber_Power(mean.ptr(), half.ptr(), Py_None));
    return qv::steal(PyNumber_Negative(root.ptr()));
}

py::object neg_root_mean_squared_error(qv::Call &c) {
    // Both arrays reach scikit-learn's mean_squared_error by keyword; the square root is taken,
    // then negated, so an MSE of 9 gives -3.
    py::object mse = c.g("mean_squared_error")(py::arg("y_true") = c.arg("y_true"), py::arg("y_pred") = c.arg("y_pred"));
    return qv::steal(PyNumber_Negative(c.g("np").attr("sqrt")(mse).ptr()));
}

}  // namespace scorers
