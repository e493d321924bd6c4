// Placeholder until this module is written.
#include "qv/qv.hpp"

PYBIND11_MODULE(exportable, m) { qv::Module mod(m); }
