// Placeholder until this module is written.
#include "qv/qv.hpp"

PYBIND11_MODULE(column_checks, m) { qv::Module mod(m); }
