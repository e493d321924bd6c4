// Placeholder until this module is written.
#include "qv/qv.hpp"

PYBIND11_MODULE(estimator_bridge, m) { qv::Module mod(m); }
