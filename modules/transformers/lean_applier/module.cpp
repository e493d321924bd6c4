// Placeholder until this module is written.
#include "qv/qv.hpp"

PYBIND11_MODULE(lean_applier, m) { qv::Module mod(m); }
