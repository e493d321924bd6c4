// Calendar parts of a column of times.
#include "forge_funcs.hpp"
#include "qv/compat.hpp"

namespace forge_funcs {

py::object date_extract(Call &c) {
    py::object epoch = as_series(c, c[0]);
    py::object pd = c.g("pd");
    py::object ndf = qv::compat::to_datetime(pd, epoch);
    py::dict data;
    data["day"] = ndf.attr("dt").attr("day");
    data["week"] = qv::compat::dt_iso_week(ndf);
    data["month"] = ndf.attr("dt").attr("month");
    data["year"] = ndf.attr("dt").attr("year");
    data["dayofweek"] = ndf.attr("dt").attr("day_of_week");  // dayofweek is deprecated from pandas 3.1
    data["hour"] = ndf.attr("dt").attr("hour");
    return pd.attr("DataFrame")(py::arg("data") = data);
}

}  // namespace forge_funcs
