// Placeholder until this module is written.
#include "qv/qv.hpp"

PYBIND11_MODULE(lean_probe, m) { qv::Module mod(m); }
