// sample and numpy_sample_rows: the drawn rows are the test part of a split,
// stratified on the targets when asked.
#include <string>
#include <vector>

#include "qv/arg_checks.hpp"
#include "row_draw.hpp"

namespace row_draw {
namespace { namespace QV_FILE_NS {

std::string text_of(py::handle h) { return qv::to_std(qv::str(h)); }
std::string type_text(py::handle h) { return text_of(reinterpret_cast<PyObject *>(Py_TYPE(h.ptr()))); }

// Both bounds are strict, so the value must lie strictly between low and high. A value equal to
// either bound is rejected.
bool between(py::handle low, py::handle value, py::handle high) {
    return qv::compare_true(low, value, Py_LT) && qv::compare_true(value, high, Py_LT);
}

// A float must lie strictly between 0 and 1. An integral value must lie strictly between 0 and the
// row count, so with 100 rows 99 passes and 100 raises. Values of any other type are left for
// train_test_split to judge.
void check_test_size(Call &c, py::handle test_size, py::handle num_rows) {
    const std::string head = "Parameter 'test_size' is of type: " + type_text(test_size);
    if (PyFloat_Check(test_size.ptr()) && !between(py::int_(0), test_size, py::int_(1)))
        qv::raise(PyExc_ValueError,
                  head + ".It should be between 0 and 1. Its current value is: " + text_of(test_size));
    // The integral test covers Python ints, numpy integer scalars and any numbers.Integral.
    const bool integral = PyLong_Check(test_size.ptr()) || qv::is_instance(test_size, c.g("np").attr("integer")) ||
                          qv::is_instance(test_size, c.g("numbers").attr("Integral"));
    if (integral && !between(py::int_(0), test_size, num_rows))
        qv::raise(PyExc_ValueError, head +
                                        ".It should be between 0 and maximum number of 'X' rows. Its current value "
                                        "is: " +
                                        text_of(test_size) + ". Maximum number of rows is: " + text_of(num_rows));
}

// train_test_split returns six parts, a train and a test part for each of X, y and indices.
// shuffle is forced true here whatever the caller passed.
std::vector<py::object> split_with_targets(Call &c, py::handle X, py::handle y, py::handle indices,
                                           py::handle stratify) {
    return qv::unpack(c.g("train_test_split")(X, y, indices, py::arg("test_size") = c.arg("test_size"),
                                          py::arg("random_state") = c.arg("random_state"), py::arg("shuffle") = true,
                                          py::arg("stratify") = stratify),
                  6);
}

}}  // namespace

// The drawn rows are the test part. A None test_size returns the inputs unchanged with every index
// from np.arange.
py::object sample(Call &c) {
    using namespace QV_FILE_NS;
    py::handle X = c.arg("X"), y = c.arg("y"), test_size = c.arg("test_size");
    py::object num_rows = X.attr("shape")[py::int_(0)];
    py::object indices = c.g("np").attr("arange")(num_rows);
    py::object X_drawn = py::reinterpret_borrow<py::object>(X), y_drawn = py::reinterpret_borrow<py::object>(y);
    if (!test_size.is_none()) {
        check_test_size(c, test_size, num_rows);
        if (y.is_none()) {
            // Without y, train_test_split returns X_train, X_test, idx_train and idx_test, and the
            // test halves are kept.
            auto parts = qv::unpack(c.g("train_test_split")(X, indices, py::arg("test_size") = test_size,
                                                        py::arg("random_state") = c.arg("random_state"),
                                                        py::arg("shuffle") = c.arg("shuffle")),
                                4);
            X_drawn = parts[1];
            indices = parts[3];
        } else {
            const bool stratified = qv::truthy(c.arg("stratify_flag"));
            std::vector<py::object> parts;
            try {
                // When the flag is set, y supplies the strata. Otherwise no strata are used.
                parts = split_with_targets(c, X, y, indices, stratified ? y : py::handle(Py_None));
            } catch (py::error_already_set &e) {
                // Errors are re-raised unless the split was stratified and qv::is_exception_family
                // accepts the raised value.
                if (!qv::is_exception_family(e.value()) || !stratified) throw;
                // Too few members in a class, or infinite targets: draw once without strata.
                const std::string message = text_of(e.value());
                if (message.find("member") == std::string::npos && message.find("infinity") == std::string::npos)
                    throw;
                // This is the only retry. If the unstratified split also fails, its error
                // propagates.
                parts = split_with_targets(c, X, y, indices, py::none());
            }
            // Of the six parts in X_train, X_test, y_train, y_test, idx_train, idx_test order,
            // entries 1, 3 and 5 are the test halves.
            X_drawn = parts[1];
            y_drawn = parts[3];
            indices = parts[5];
        }
    }
    if (y.is_none()) return py::make_tuple(X_drawn, indices);
    return py::make_tuple(X_drawn, y_drawn, indices);
}

// Only a size greater than 0 draws a sample, and the draw is stratified only when learning_type is
// exactly "classification". Otherwise the inputs return unchanged with the positions of y's rows.
py::object numpy_sample_rows(Call &c) {
    py::handle X = c.arg("X"), y = c.arg("y"), size = c.arg("train_sample_rows_test_size"),
               learning_type = c.arg("learning_type");
    qv::check_argument_type(learning_type, "learning_type", &PyUnicode_Type);
    py::object X_out = py::reinterpret_borrow<py::object>(X), y_out = py::reinterpret_borrow<py::object>(y),
               sampled_indices;
    // A size of 0 or 0.0 skips sampling just as None does.
    if (!size.is_none() && qv::compare_bool(size, py::int_(0), Py_GT)) {
        const bool classification =
            !learning_type.is_none() && PyUnicode_CompareWithASCIIString(learning_type.ptr(), "classification") == 0;
        // The call goes through the module global sample. It passes no shuffle, so sample's
        // default of true applies.
        auto drawn = qv::unpack(c.g("sample")(py::arg("X") = X, py::arg("y") = y, py::arg("test_size") = size,
                                          py::arg("random_state") = c.arg("random_state"),
                                          py::arg("stratify_flag") = classification),
                            3);
        X_out = drawn[0];
        y_out = drawn[1];
        sampled_indices = drawn[2];
    } else {
        // This branch returns a Python list, whereas the sampled branch returns whatever indices
        // sample produced.
        sampled_indices = qv::builtin("list")(qv::builtin("range")(y.attr("shape")[py::int_(0)]));
    }
    if (qv::truthy(c.arg("return_sampled_indices"))) return py::make_tuple(X_out, y_out, sampled_indices);
    return py::make_tuple(X_out, y_out);
}

}  // namespace row_draw
