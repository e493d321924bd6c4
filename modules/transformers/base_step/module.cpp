// Placeholder until this module is written.
#include "qv/qv.hpp"

PYBIND11_MODULE(base_step, m) { qv::Module mod(m); }
