#include "qv/trial.hpp"

#include "qv/errors.hpp"

namespace qv {

bool trial(const std::function<void()> &body, const std::function<void(py::handle)> &on_failure) {
    try {
        body();
        return true;
    } catch (py::error_already_set &e) {
        if (!is_exception_family(e.value())) throw;
        py::object exc = e.value();
        // Before 3.12 the traceback travels beside the exception; a record
        // logged with exc_info=exc needs it on the object.
        if (e.trace() && PyException_SetTraceback(exc.ptr(), e.trace().ptr()) < 0) throw_current();
        on_failure(exc);
        return false;
    }
}

}  // namespace qv
