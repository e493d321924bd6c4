// Quartiles, their range, and Tukey's or skewness-adjusted fences, through
// the data's own quantile method (per column for a frame).
#include "tail_clip.hpp"

namespace tail_clip {
namespace { namespace QV_FILE_NS {

py::object quantile(py::handle data, py::handle level) { return data.attr("quantile")(level); }

bool is_valid_level(py::handle q) {
    if (!PyFloat_CheckExact(q.ptr()) && !PyLong_CheckExact(q.ptr())) return false;
    const double v = PyFloat_AsDouble(q.ptr());
    if (v == -1.0 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return v >= 0.0 && v <= 1.0;
}

// data.quantile(level) for each level, in one call when that provably gives
// the same objects: pandas answers a single level of a frame by computing
// the list [level] and taking its row (a series' by going through its frame),
// each level's value comes from the same per-column percentile whatever the
// other levels, and levels in [0, 1] pass its check either way. So for
// pandas' own frames and series and such levels, row i of quantile(levels)
// is quantile(levels[i]). Anything else asks level by level.
std::vector<py::object> quantiles(Call &c, py::handle data, std::initializer_list<py::handle> levels) {
    std::vector<py::object> out;
    py::object pd = c.g("pd");
    PyObject *kind = reinterpret_cast<PyObject *>(Py_TYPE(data.ptr()));
    bool batched = kind == pd.attr("DataFrame").ptr() || kind == pd.attr("Series").ptr();
    for (py::handle q : levels) batched = batched && is_valid_level(q);
    if (!batched) {
        for (py::handle q : levels) out.push_back(quantile(data, q));
        return out;
    }
    py::list all;
    for (py::handle q : levels) all.append(q);
    py::object rows = quantile(data, all).attr("iloc");
    for (size_t i = 0; i < levels.size(); ++i) out.push_back(rows[py::int_(i)]);
    return out;
}

PyObject *original_calculate_IQR = nullptr;

// The medcouple stand-in's sign picks the exponent factors; NaN counts as negative.
std::pair<py::object, py::object> exponent_factors(Call &c, py::handle mc) {
    const py::object a_up = py::float_(-3.5), a_down = py::int_(-4), b_up = py::int_(4), b_down = py::float_(3.5);
    auto non_negative = [](py::handle value) { return qv::compare_bool(value, py::int_(0), Py_GE); };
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

}}  // namespace

void remember_calculate_IQR(py::handle fn) {
    using namespace QV_FILE_NS;
    Py_XDECREF(original_calculate_IQR);
    original_calculate_IQR = py::reinterpret_borrow<py::object>(fn).release().ptr();
}

py::object calculate_IQR(Call &c) {
    using namespace QV_FILE_NS;
    auto q = quantiles(c, c.arg("data"), {c.arg("upper_q"), c.arg("lower_q")});
    return py::make_tuple(q[1], q[0], q[0] - q[1]);
}

py::object calculate_boundaries(Call &c) {
    using namespace QV_FILE_NS;
    py::handle data = c.arg("data"), lower_q = c.arg("lower_q"), upper_q = c.arg("upper_q");
    const py::float_ median(0.5), upper_octile(0.875), lower_octile(0.125);
    py::object q1, q3, iqr, q2, q875, q125;
    bool adjusted;
    if (c.g("calculate_IQR").ptr() == original_calculate_IQR) {
        // What calculate_IQR would compute, with the other levels in the same request.
        adjusted = qv::truthy(c.arg("IQR_adjusted"));
        auto q = adjusted ? quantiles(c, data, {upper_q, lower_q, median, upper_octile, lower_octile})
                          : quantiles(c, data, {upper_q, lower_q});
        q3 = q[0];
        q1 = q[1];
        iqr = q3 - q1;
        if (adjusted) {
            q2 = q[2];
            q875 = q[3];
            q125 = q[4];
        }
    } else {
        py::object quartiles = c.g("calculate_IQR")(data, lower_q, upper_q);
        q1 = quartiles[py::int_(0)];
        q3 = quartiles[py::int_(1)];
        iqr = quartiles[py::int_(2)];
        adjusted = qv::truthy(c.arg("IQR_adjusted"));
        if (adjusted) {
            auto q = quantiles(c, data, {median, upper_octile, lower_octile});
            q2 = q[0];
            q875 = q[1];
            q125 = q[2];
        }
    }
    py::float_ width(1.5);
    if (!adjusted) return py::make_tuple(q1 - width * iqr, q3 + width * iqr);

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
