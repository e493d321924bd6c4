// Placeholder until this area is written.
#include "array_kit.hpp"

namespace array_kit {

py::object numpy_replace_values(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_replace_values"); }
py::object numpy_compute_missing_indicator(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_compute_missing_indicator"); }
py::object numpy_isin(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_isin"); }
py::object indicator_mask(Call &) { qv::raise(PyExc_NotImplementedError, "indicator_mask"); }
py::object numpy_putmask(Call &) { qv::raise(PyExc_NotImplementedError, "numpy_putmask"); }

}  // namespace array_kit
