// Quartiles, their range, and Tukey's or skewness-adjusted fences, through
// the data's own quantile method (per column for a frame).
#include "tail_clip.hpp"

namespace tail_clip {
namespace {

py::object quantile(py::handle data, py::handle level) { return data.attr("quantile")(level); }

// The medcouple stand-in's sign picks the exponent factors; NaN counts as negative.
std::pair<py::object, py::object> exponent_factors(Call &c, py::handle mc) {
    const py::object a_up = py::float_(-3.5), a_down = py::int_(-4), b_up = py::int_(4), b_down = py::float_(3.5);
    auto non_negative = [](py::handle value) {
        int r = PyObject_RichCompareBool(value.ptr(), py::int_(0).ptr(), Py_GE);
        if (r < 0) qv::throw_current();
        return r == 1;
    };
    py::object pd = c.g("pd");
    if (!qv::is_instance(mc, pd.attr("Series"))) {
        const bool up = non_negative(mc);
        return {up ? a_up : a_down, up ? b_up : b_down};
    }
    py::list a, b;
    for (py::handle value : mc) {
        const bool up = non_negative(value);
        a.append(up ? a_up : a_down);
        b.append(up ? b_up : b_down);
    }
    py::object index = mc.attr("index");
    return {pd.attr("Series")(a, py::arg("index") = index), pd.attr("Series")(b, py::arg("index") = index)};
}

}  // namespace

py::object calculate_IQR(Call &c) {
    py::handle data = c.arg("data");
    py::object q3 = quantile(data, c.arg("upper_q"));
    py::object q1 = quantile(data, c.arg("lower_q"));
    return py::make_tuple(q1, q3, q3 - q1);
}

py::object calculate_boundaries(Call &c) {
    py::handle data = c.arg("data");
    py::object quartiles = c.g("calculate_IQR")(data, c.arg("lower_q"), c.arg("upper_q"));
    py::object q1 = quartiles[py::int_(0)], q3 = quartiles[py::int_(1)], iqr = quartiles[py::int_(2)];
    py::float_ width(1.5);
    if (!qv::truthy(c.arg("IQR_adjusted"))) return py::make_tuple(q1 - width * iqr, q3 + width * iqr);

    py::object q2 = quantile(data, py::float_(0.5));
    py::object q875 = quantile(data, py::float_(0.875));
    py::object q125 = quantile(data, py::float_(0.125));
    py::object q_s = ((q3 - q2) - (q2 - q1)) / (q3 - q1);
    py::object o_s = ((q875 - q2) - (q2 - q125)) / (q875 - q125);
    py::object mc_approximation = (q_s + o_s) / py::int_(2);
    auto [a, b] = exponent_factors(c, mc_approximation);
    py::object exp = c.g("np").attr("exp");
    py::object lower_range = q1 - width * exp(a * mc_approximation) * iqr;
    py::object upper_range = q3 + width * exp(b * mc_approximation) * iqr;
    return py::make_tuple(lower_range, upper_range);
}

}  // namespace tail_clip
