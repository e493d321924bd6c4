// Functions that work through their operands' arithmetic, so numbers, numpy
// arrays and pandas Series all give results of their own kind.
#include "forge_funcs.hpp"

namespace forge_funcs {
namespace { namespace QV_FILE_NS {

// Each helper uses its operands' own operator, so a Series minus a Series gives a Series;
// qv::steal takes over the new reference the C call returns.
py::object minus(py::handle a, py::handle b) { return qv::steal(PyNumber_Subtract(a.ptr(), b.ptr())); }
py::object times(py::handle a, py::handle b) { return qv::steal(PyNumber_Multiply(a.ptr(), b.ptr())); }
py::object plus(py::handle a, py::handle b) { return qv::steal(PyNumber_Add(a.ptr(), b.ptr())); }
py::object absolute(py::handle a) { return qv::steal(PyNumber_Absolute(a.ptr())); }

}}  // namespace

// Returns the pair (x, 2*x); x=3 gives (3, 6).
py::object dummyret2(Call &c) { using namespace QV_FILE_NS; return py::make_tuple(c[0], times(py::int_(2), c[0])); }

py::object distance(Call &c) {
    using namespace QV_FILE_NS;
    py::object dlat = minus(c.arg("lat1"), c.arg("lat2"));
    py::object dlong = minus(c.arg("long1"), c.arg("long2"));
    py::object squared = plus(times(dlat, dlat), times(dlong, dlong));
    // Raising to 0.5 with Py_None as the modulus takes the square root; lat 3 and 0, long 4 and 0
    // give 5.0.
    return qv::steal(PyNumber_Power(squared.ptr(), py::float_(0.5).ptr(), Py_None));
}

py::object m_distance(Call &c) {
    using namespace QV_FILE_NS;
    py::object dlat = absolute(minus(c.arg("lat1"), c.arg("lat2")));
    // Sum of the absolute coordinate differences; the same points give 3 + 4 = 7.
    return plus(dlat, absolute(minus(c.arg("long1"), c.arg("long2"))));
}

py::object speed(Call &c) {
    using namespace QV_FILE_NS;
    py::object elapsed = minus(c.arg("time2"), c.arg("time1"));
    // True division, so integer times still give a float speed, e.g. distance 10 over times 2 and
    // 6 gives 2.5.
    return qv::steal(PyNumber_TrueDivide(c.arg("distance").ptr(), elapsed.ptr()));
}

py::object cube(Call &c) { return c.g("np").attr("power")(c[0], 3); }

// expit computes 1/(1+exp(-x)), so 0 maps to 0.5.
py::object sigmoid(Call &c) { return c.g("scipy").attr("special").attr("expit")(c[0]); }

}  // namespace forge_funcs
