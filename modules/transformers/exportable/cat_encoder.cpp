// CatEncoder: an ordinal or one-hot encoder inside the protocol; under
// scikit-learn 0.24+ and 1.x unseen categories become a warning and a retry.
#include <algorithm>
#include <optional>
#include <type_traits>
#include <vector>

#include "object_positions.hpp"
#include "protocol.hpp"
#include "qv/arrays.hpp"
#include "qv/compat.hpp"
#include "qv/exact_str.hpp"

namespace exportable {
namespace { namespace QV_FILE_NS {

constexpr const char *kName = "CatEncoder";
constexpr const char *kUnknownPhrase = "Found unknown categories";

py::object make_encoder(py::handle self) {
    py::object encoding = self.attr("encoding"), categories = self.attr("categories");
    py::object dtype = self.attr("dtype"), handle_unknown = self.attr("handle_unknown");
    py::object family = self.attr("sklearn_version_family");
    py::dict kw;
    if (qv::eq(family, py::str("020dev")) || qv::eq(family, py::str("019"))) {
        py::object encoder_class = import_from("sklearn.preprocessing", "CategoricalEncoder");
        kw["encoding"] = encoding;
        kw["categories"] = categories;
        kw["dtype"] = dtype;
        kw["handle_unknown"] = handle_unknown;
        return encoder_class(**kw);
    }
    py::object onehot = import_from("sklearn.preprocessing", "OneHotEncoder");
    py::object ordinal = import_from("sklearn.preprocessing", "OrdinalEncoder");
    kw["categories"] = categories;
    // The words are compared in this order, "ordinal" first.
    bool is_ordinal = qv::eq(encoding, py::str("ordinal"));
    bool sparse = !is_ordinal && qv::eq(encoding, py::str("onehot"));
    if (!is_ordinal && (sparse || qv::eq(encoding, py::str("onehot-dense")))) {
        kw["sparse_output"] = py::bool_(sparse);
        kw["dtype"] = dtype;
        kw["handle_unknown"] = handle_unknown;
        return onehot(**kw);
    }
    kw["dtype"] = dtype;
    return ordinal(**kw);
}

py::object init(Call &c) {
    py::handle self = c.self();
    for (const char *name :
         {"encoding", "categories", "dtype", "handle_unknown", "sklearn_version_family", "activate_flag"})
        self.attr(name) = c.arg(name);
    self.attr("encoder") = make_encoder(self);
    return py::none();
}

// For OrdinalEncoder.fit, a stand-in for a non-empty 2-D object ndarray of
// exact texts: per column the first object seen of each distinct text, in
// the order first seen, the shorter columns padded with their first object.
// Proof: with categories "auto" and no infrequent grouping, its fit reads
// from an ndarray only the width, the dtype (object), that rows exist, the
// absence of feature names and, per column, set(column) sorted into
// categories_; y is not read. The stand-in has the same width, dtype and
// sets, and a set keeps the first of equal elements added, so the same
// object stands for each text; exact texts hash, compare and sort by code
// points and none is a missing value. nullopt, before anything is done,
// otherwise.
std::optional<py::object> distinct_texts(py::handle encoder, py::handle X) {
    if (py::type::of(encoder).ptr() != import_from("sklearn.preprocessing", "OrdinalEncoder").ptr())
        return std::nullopt;
    py::object categories = encoder.attr("categories");
    if (!PyUnicode_CheckExact(categories.ptr()) || !qv::eq(categories, py::str("auto"))) return std::nullopt;
    if (!encoder.attr("max_categories").is_none() || !encoder.attr("min_frequency").is_none()) return std::nullopt;
    if (!qv::is_exact_ndarray(X) || qv::dtype_kind(X) != 'O') return std::nullopt;
    qv::ArrayView v(X);
    if (v.ndim() != 2 || v.shape(0) == 0 || v.shape(1) == 0) return std::nullopt;
    const py::ssize_t cols = v.shape(1);
    std::vector<ObjectPositions> objects(static_cast<size_t>(cols));
    bool texts = each_object_cell(v, [&](py::ssize_t, py::ssize_t j, PyObject *cell) {
        const std::int64_t fresh = objects[j].size();
        return objects[j](cell) != fresh || PyUnicode_CheckExact(cell);
    });
    if (!texts) return std::nullopt;
    std::vector<std::vector<PyObject *>> firsts(static_cast<size_t>(cols));
    size_t rows = 0;
    for (py::ssize_t j = 0; j < cols; ++j) {
        qv::ExactStrSet seen;
        for (PyObject *o : objects[j].objects())
            if (seen.insert(o).second) firsts[j].push_back(o);
        rows = std::max(rows, firsts[j].size());
    }
    py::array sample = qv::new_object_array({static_cast<py::ssize_t>(rows), cols});
    qv::ArrayView out(sample);
    for (py::ssize_t j = 0; j < cols; ++j)
        for (size_t i = 0; i < rows; ++i)
            qv::store_object(out.ptr2(static_cast<py::ssize_t>(i), j), firsts[j][i < firsts[j].size() ? i : 0]);
    return py::object(sample);
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X"), y = c.arg("y");
    assert_2d(X);
    record_n_features(self, X);
    Span span(c, kName, "fit", X);
    if (qv::truthy(self.attr("activate_flag"))) {
        py::object encoder = self.attr("encoder");
        std::optional<py::object> sample = distinct_texts(encoder, X);
        encoder.attr("fit")(sample ? *sample : py::reinterpret_borrow<py::object>(X), y);
        self.attr("categories_found") = encoder.attr("categories_");
    }
    span.end(X);
    return py::reinterpret_borrow<py::object>(self);
}

// Releases that report unseen categories with the phrase and accept an
// "ignore"-style retry: 0.24 and later 0.x, and every 1.x.
bool tolerant_release(const Call &c) {
    py::object version = c.g("sklearn_version_list");
    py::object major = version[py::int_(0)];
    if (qv::eq(major, py::str("1"))) return true;
    if (!qv::eq(major, py::str("0"))) return false;
    return py::int_(py::object(version[py::int_(1)])) > py::int_(23);
}

// The error text without its bracketed list of categories; the whole text
// when a category's own brackets make the cut impossible.
py::object warning_text(py::handle error_text) {
    py::object pieces = error_text.attr("split")("[");
    if (py::len(pieces) < 2) return py::reinterpret_borrow<py::object>(error_text);
    py::object tail = pieces[py::int_(1)].attr("split")("]");
    if (py::len(tail) < 2) return py::reinterpret_borrow<py::object>(error_text);
    return pieces[py::int_(0)] + tail[py::int_(1)];
}

// One more transform with unseen categories let through: "ignore" for the
// one-hot encoders; -1 for OrdinalEncoder, whose "ignore" would silently give
// them the first category's code. scikit-learn's own two classes get the
// settings on a shallow copy, which shares every fitted attribute (their
// transform writes none): the shared encoder is never written, so another
// thread's transform of it never sees them. Any other encoder may keep state
// of its own in transform: it is retried in place, its settings restored after.
py::object retry_ignoring_unknown(py::handle encoder, py::handle X) {
    py::object ordinal_class = import_from("sklearn.preprocessing", "OrdinalEncoder");
    const bool ordinal = qv::is_instance(encoder, ordinal_class);
    auto let_through = [&](py::handle target) {
        if (ordinal) {
            target.attr("handle_unknown") = py::str("use_encoded_value");
            target.attr("unknown_value") = py::int_(-1);
        } else {
            target.attr("handle_unknown") = py::str("ignore");
        }
    };
    py::handle type = py::type::of(encoder);
    if (type.is(ordinal_class) || type.is(import_from("sklearn.preprocessing", "OneHotEncoder"))) {
        py::object twin = import_from("copy", "copy")(encoder);
        let_through(twin);
        return twin.attr("transform")(X);
    }
    py::object saved_handle_unknown = encoder.attr("handle_unknown");
    py::object saved_unknown_value = ordinal ? py::object(encoder.attr("unknown_value")) : py::object();
    auto restore = [&] {
        encoder.attr("handle_unknown") = saved_handle_unknown;
        if (ordinal) encoder.attr("unknown_value") = saved_unknown_value;
    };
    let_through(encoder);
    py::object Y;
    try {
        Y = encoder.attr("transform")(X);
    } catch (py::error_already_set &) {
        restore();
        throw;
    }
    restore();
    return Y;
}

// True when `obj` is a 1-D object ndarray holding only exact str.
bool exact_str_vector(py::handle obj) {
    if (!qv::is_exact_ndarray(obj) || qv::dtype_kind(obj) != 'O') return false;
    qv::ArrayView v(obj);
    if (v.ndim() != 1) return false;
    for (py::ssize_t i = 0; i < v.size(); ++i)
        if (!PyUnicode_CheckExact(v.obj1(i))) return false;
    return true;
}

// What the native ordinal codes found: the codes (-1 for an unseen label),
// int64 or already float64, and the first column holding an unseen label, -1
// when none did.
struct NativeCodes {
    py::array codes;
    py::ssize_t unknown_column = -1;
};

// Whether the encoder's dtype is float64 in this machine's byte order: the
// codes are then written as doubles straight away, which every code (far
// below 2**53) and -1 equal exactly, sparing an int64 array and its cast.
bool float64_codes(py::handle encoder) {
    try {
        py::dtype dt = py::dtype::from_args(encoder.attr("dtype"));
        return dt.kind() == 'f' && dt.itemsize() == 8 && qv::native_byte_order(dt);
    } catch (py::error_already_set &) {
        return false;  // the cast after meets the same error and reports it
    }
}

// True when `cell`'s text holds a bracket, which would shift the cut of the
// unknown-categories message.
bool has_bracket(PyObject *cell) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(cell);
    return PyUnicode_FindChar(cell, '[', 0, n, 1) != -1 || PyUnicode_FindChar(cell, ']', 0, n, 1) != -1;
}

// OrdinalEncoder.transform's integer codes for a non-empty 2-D object ndarray
// whose cells are all exact str; nullopt, before anything is written, for any
// other input or encoder state. Proof of sameness: its checks pass on such an
// input (fitted, same width, no feature names to compare, rows present, object
// cells need no finiteness test); no category is missing or infrequent, so
// each seen cell's code is `{v: i for i, v in enumerate(categories_[j])}[cell]`
// (a later duplicate wins, as here), a dict lookup that for exact str is the
// code-point equality used below; the codes fill an int array in the memory
// order the installed release uses. An unseen label makes its transform raise
// for the first such column, whose number is kept here; the labels of that
// column must hold no bracket, so that the message's cut leaves neither the
// labels nor their order. Output wrapping (set_output) is left to it.
std::optional<NativeCodes> ordinal_codes(py::handle encoder, py::handle X) {
    if (py::type::of(encoder).ptr() != import_from("sklearn.preprocessing", "OrdinalEncoder").ptr())
        return std::nullopt;
    if (!qv::is_exact_ndarray(X) || qv::dtype_kind(X) != 'O') return std::nullopt;
    qv::ArrayView v(X);
    if (v.ndim() != 2 || v.shape(0) == 0) return std::nullopt;
    const py::ssize_t rows = v.shape(0), cols = v.shape(1);
    if (!has_attr(encoder, "categories_") || has_attr(encoder, "feature_names_in_")) return std::nullopt;
    if (!has_attr(encoder, "n_features_in_") || !qv::eq(encoder.attr("n_features_in_"), py::int_(cols)))
        return std::nullopt;
    if (!qv::eq(encoder.attr("handle_unknown"), py::str("error"))) return std::nullopt;
    if (!has_attr(encoder, "_missing_indices") || py::len(encoder.attr("_missing_indices")) != 0)
        return std::nullopt;
    if (!has_attr(encoder, "_infrequent_enabled") || encoder.attr("_infrequent_enabled").ptr() != Py_False)
        return std::nullopt;
    if (!default_output(encoder)) return std::nullopt;
    py::list categories = py::list(encoder.attr("categories_"));
    if (py::len(categories) != static_cast<size_t>(cols)) return std::nullopt;
    std::vector<qv::ExactStrMap<std::int64_t>> tables(cols);
    for (py::ssize_t j = 0; j < cols; ++j) {
        py::handle cats = categories[j];
        if (!exact_str_vector(cats)) return std::nullopt;
        qv::ArrayView cv(cats);
        for (py::ssize_t k = 0; k < cv.size(); ++k) tables[j].insert_or_assign(cv.obj1(k), k);
    }
    // Filled before every cell is known to be an exact str: the array is our
    // own until returned, so giving up midway changes nothing.
    const bool by_column = qv::compat::ordinal_codes_order() == 'F';
    const py::ssize_t row_step = by_column ? 1 : cols, col_step = by_column ? rows : 1;
    const bool as_double = float64_codes(encoder);
    const py::dtype code_dtype = as_double ? py::dtype::of<double>() : py::dtype::of<std::int64_t>();
    const py::ssize_t item = code_dtype.itemsize();
    NativeCodes found{py::array(code_dtype, {rows, cols}, {row_step * item, col_step * item})};
    // Each distinct object of a column is looked up once.
    std::vector<ObjectPositions> objects(static_cast<size_t>(cols));
    std::vector<std::vector<std::int64_t>> codes(static_cast<size_t>(cols));
    std::vector<char> bracketed_unknown(static_cast<size_t>(cols), 0);
    auto fill = [&](auto *out) {
        return each_object_cell(v, [&](py::ssize_t i, py::ssize_t j, PyObject *cell) {
            const std::int64_t at = objects[j](cell);
            std::vector<std::int64_t> &known = codes[j];
            if (at == static_cast<std::int64_t>(known.size())) {
                if (!PyUnicode_CheckExact(cell)) return false;
                auto hit = tables[j].find(cell);
                if (hit == tables[j].end()) {
                    if (found.unknown_column < 0 || j < found.unknown_column) found.unknown_column = j;
                    if (has_bracket(cell)) bracketed_unknown[j] = 1;
                }
                known.push_back(hit == tables[j].end() ? -1 : hit->second);
            }
            out[i * row_step + j * col_step] = static_cast<std::remove_pointer_t<decltype(out)>>(known[at]);
            return true;
        });
    };
    void *out = found.codes.mutable_data();
    if (!(as_double ? fill(static_cast<double *>(out)) : fill(static_cast<std::int64_t *>(out)))) return std::nullopt;
    // The labels of the column the message names must hold no bracket.
    if (found.unknown_column >= 0 && bracketed_unknown[found.unknown_column]) return std::nullopt;
    return found;
}

// The retry's result from the native codes, or nullopt when the tolerant
// encoding would not reach the retry or the retry's -1 would not equal the
// cast -1 (unsigned, bool or unreadable dtypes); checked before the warning.
std::optional<py::object> unknown_codes_retry(const Call &c, py::handle encoder, const NativeCodes &found) {
    try {
        if (!tolerant_release(c)) return std::nullopt;
        char kind = py::dtype::from_args(encoder.attr("dtype")).kind();
        if (kind != 'f' && kind != 'i') return std::nullopt;
    } catch (py::error_already_set &) {
        return std::nullopt;  // the general path meets the same error and reports it
    }
    // The first column with an unseen label is the one the encoder's error
    // names; with no bracket in its labels the cut drops the list whatever
    // its order, so an empty list gives the same warning text.
    py::str message = py::str("Found unknown categories {0} in column {1} during transform")
                          .format(py::list(), py::int_(found.unknown_column));
    c.g("warnings").attr("warn")(warning_text(message), py::handle(PyExc_Warning));
    return found.codes.attr("astype")(encoder.attr("dtype"), py::arg("copy") = false);
}

py::object tolerant_encode(const Call &c, py::handle encoder, py::handle X) {
    if (auto found = ordinal_codes(encoder, X)) {
        if (found->unknown_column < 0)
            return found->codes.attr("astype")(encoder.attr("dtype"), py::arg("copy") = false);
        if (auto codes = unknown_codes_retry(c, encoder, *found)) return *codes;
    }
    py::object text;
    try {
        return encoder.attr("transform")(X);
    } catch (py::error_already_set &e) {
        if (!e.matches(PyExc_ValueError)) throw;
        py::str error_text = qv::str(e.value());
        if (!qv::truthy(error_text.attr("startswith")(kUnknownPhrase)) || !tolerant_release(c)) throw;
        text = warning_text(error_text);
    }
    c.g("warnings").attr("warn")(text, py::handle(PyExc_Warning));
    return retry_ignoring_unknown(encoder, X);
}

py::object transform(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    validate_input(c, X);
    check_n_features(self, X);
    Span span(c, kName, "transform", X);
    py::object Y = qv::truthy(self.attr("activate_flag")) ? tolerant_encode(c, self.attr("encoder"), X)
                                                          : py::reinterpret_borrow<py::object>(X);
    span.end(Y);
    return_trace(c, X, Y);
    return Y;
}

}}  // namespace

void build_cat_encoder(qv::Module &mod) {
    using namespace QV_FILE_NS;
    mod.cls(kName, estimator_bases(mod))
        .method("__init__",
                {"self", "encoding", "categories", "dtype", "handle_unknown",
                 qv::arg("sklearn_version_family", mod.get("global_sklearn_version_family")),
                 qv::arg("activate_flag", py::bool_(true))},
                init)
        .method("fit", {"self", "X", qv::arg("y", py::none())}, fit)
        .method("transform", {"self", "X"}, transform)
        .method("__sklearn_tags__", {"self"}, sklearn_tags(SklearnTags().allow_nan().string()))
        .finish();
}

}  // namespace exportable
