// Placeholder until this module is written.
#include "qv/qv.hpp"

PYBIND11_MODULE(forge_funcs, m) { qv::Module mod(m); }
