// SmallDataTextTransformer: runs a derived class's generate_feature over the
// text columns, appends the blocks on the right and names the new columns.
#include "prose_features.hpp"

namespace prose {

namespace { namespace QV_FILE_NS {

constexpr const char *kFeaturePrefix = "NewTextFeature";

py::object init(Call &c) {
    py::handle self = c.self();
    self.attr("transformer_name") = c.arg("transformer_name");
    self.attr("additional_columns") = py::dict();
    self.attr("first_time") = py::bool_(true);
    self.attr("columns_added_flag") = py::bool_(false);
    return py::none();
}

py::object get_headers(Call &c) { return c.self().attr("_column_headers_list"); }

py::object set_headers(Call &c) {
    py::handle value = c.arg("value");
    // A falsy value such as None or an empty list is replaced by a new empty list.
    c.self().attr("_column_headers_list") = qv::truthy(value) ? py::reinterpret_borrow<py::object>(value) : py::list();
    return py::none();
}

py::object get_text_columns(Call &c) { return c.self().attr("_text_columns"); }

py::object set_text_columns(Call &c) {
    py::handle self = c.self(), value = c.arg("value");
    self.attr("_text_columns") = value;
    // The flag becomes True for any non-empty value and is never set back to False.
    if (!value.is_none() && py::len(value) > 0) self.attr("columns_added_flag") = py::bool_(true);
    return py::none();
}

py::object fit(Call &c) { return py::reinterpret_borrow<py::object>(c.self()); }

py::object generate_feature(Call &) {
    qv::raise(PyExc_NotImplementedError, "Please Implement this method");
}

long width(py::handle A) { return py::int_(A.attr("shape")[py::int_(1)]).cast<long>(); }

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    py::object np = c.g("np");
    py::object new_data = py::reinterpret_borrow<py::object>(X);
    // The stored headers are copied so that appending does not change them. When there are none,
    // each text column gets an empty header.
    py::list prev_col_list = steal(PySequence_List(py::object(self.attr("column_headers_list")).ptr()));
    py::object text_columns = self.attr("text_columns");
    if (py::len(prev_col_list) == 0)
        for (size_t k = 0, n = py::len(text_columns); k < n; ++k) prev_col_list.append(py::str(""));
    const bool first_time = qv::truthy(self.attr("first_time"));
    py::list new_names;
    py::str key_format("{}_{}_{}({})"), name_format("{}_{}_{}({})_{}");
    py::object name = self.attr("transformer_name");
    long index = 0;
    for (py::handle col : text_columns) {
        const long last_col = width(new_data);
        py::object column = X[py::make_tuple(py::slice(py::none(), py::none(), py::none()), col)];
        py::object feature = self.attr("generate_feature")(index, column);
        py::int_ header_count(py::len(prev_col_list));
        // The header is headers[col] when col is within the list, otherwise headers[index]. With 3
        // empty headers and text column 5, headers[index] is used.
        bool known = qv::compare_true(col, header_count, Py_LT);
        py::object header = known ? py::object(prev_col_list[col]) : py::object(prev_col_list[py::int_(index)]);
        new_data = np.attr("hstack")(py::make_tuple(new_data, feature));
        // Drop: positions in the result once the text columns are gone;
        // else counted from the first new column.
        const long shift = qv::truthy(self.attr("drop_columns")) ? static_cast<long>(py::len(text_columns))
                                                                 : width(X);
        py::list positions;
        for (long x = last_col - shift, end = width(new_data) - shift; x < end; ++x) positions.append(py::int_(x));
        py::dict columns = self.attr("additional_columns");
        // The key takes the form NewTextFeature_col_name(header), and a later transform overwrites
        // it with the same key.
        columns[key_format.format(kFeaturePrefix, col, name, header)] = positions;
        // Names are built only on the first transform. Later calls reuse the stored list, even if
        // the feature widths change.
        if (first_time)
            for (py::handle x : positions) new_names.append(name_format.format(kFeaturePrefix, x, name, header, x));
        ++index;
    }
    if (first_time) {
        // The new names are appended to the headers and stored through the setter, which keeps any
        // non-empty list.
        self.attr("column_headers_list") = prev_col_list + new_names;
        self.attr("first_time") = py::bool_(false);
    }
    if (qv::truthy(self.attr("drop_columns")))
        return np.attr("delete")(new_data, self.attr("text_columns"), py::arg("axis") = 1);
    return new_data;
}

}}  // namespace

void build_transformer_base(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls("SmallDataTextTransformer", {mod.get("BaseEstimator"), mod.get("TransformerMixin")})
        .doc("Every text transformer must extend from this class.")
        .method("__init__", {"self", "transformer_name"}, init)
        .property("column_headers_list", get_headers, set_headers)
        .property("text_columns", get_text_columns, set_text_columns)
        .method("fit", {"self", "X", arg("y", py::none())}, fit)
        .method("transform", {"self", "X", arg("y", py::none())}, transform)
        .method("generate_feature", {"self", "index", "column"}, generate_feature)
        .method("__sklearn_tags__", {"self"}, sklearn_tags(SklearnTags().string()))
        .finish();
}

}  // namespace prose
