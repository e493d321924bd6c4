// GroupByMean ... GroupByMax: the first column is a key, the second a value;
// each key becomes the fit-time statistic of its values. One implementation,
// one table of (class, statistic).
#include <string>

#include "addons.hpp"
#include "qv/bound_at_load.hpp"

namespace addons {
namespace { namespace QV_FILE_NS {

struct GroupBy {
    const char *cls;
    const char *statistic;
};

constexpr GroupBy kGroupBys[] = {
    {"GroupByMean", "mean"}, {"GroupByStd", "std"}, {"GroupByMedian", "median"},
    {"GroupByMin", "min"},   {"GroupByMax", "max"},
};

// The native mean stands in for pd.DataFrame and the grouping it makes.
const qv::BoundNames kMeanNames{"pd.DataFrame"};

py::object fit(Call &c, const char *statistic) {
    py::handle self = c.self();
    if (std::string(statistic) == "mean" && kMeanNames.intact(c)) {
        if (auto means = means_of_numbers(c, c.arg("X"))) {
            self.attr("aggs") = *means;
            return py::reinterpret_borrow<py::object>(self);
        }
    }
    py::object frame = as_frame(c, c.arg("X"));
    py::object labels = frame.attr("columns");
    py::object aggs = qv::guarded(
        [&]() -> py::object {
            py::object per_key = frame.attr("groupby")(labels[py::int_(0)]).attr(statistic)();
            return per_key[labels[py::int_(1)]];
        },
        [&](py::handle) { qv::log_debug(c, [&] { return labels; }); });
    self.attr("aggs") = aggs;
    return py::reinterpret_borrow<py::object>(self);
}

py::object transform(Call &c) {
    py::object first = as_frame(c, c.arg("X")).attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)];
    return c.self().attr("get_val")(first);
}

py::object get_val(Call &c) { return lookup_or_nan(c, c.self().attr("aggs"), c.arg("x")); }

}}  // namespace

void build_group_by(qv::Module &mod) {
    using namespace QV_FILE_NS;
    for (const GroupBy &g : kGroupBys) {
        const char *statistic = g.statistic;
        mod.cls(g.cls)
            .method("fit", {"self", "X", qv::arg("y", py::none())}, [statistic](Call &c) { return fit(c, statistic); })
            .method("transform", {"self", "X"}, transform)
            .method("get_val", {"self", "x"}, get_val)
            .finish();
    }
}

}  // namespace addons
