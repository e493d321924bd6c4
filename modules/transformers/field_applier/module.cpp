// Placeholder until this module is written.
#include "qv/qv.hpp"

PYBIND11_MODULE(field_applier, m) { qv::Module mod(m); }
