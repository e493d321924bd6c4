// Word2VecTransformer: one word-embedding model per text column, sentence
// vectors as mean word vectors, reduced by a PCA fitted on the rows seen.
#include <algorithm>
#include <optional>
#include <string_view>

#include "prose_features.hpp"
#include "qv/arrays.hpp"
#include "qv/bound_at_load.hpp"
#include "sentence_vectors.hpp"
#include "text_kernels.hpp"
#include "word_rows.hpp"

namespace prose {

namespace { namespace QV_FILE_NS {

constexpr long kVectorSize = static_cast<long>(kernels::kVectorWidth);
constexpr long kWorkers = 4;
constexpr long kFeatureBatch = 8000;
constexpr long kPcaMaxSize = 50000;

py::object column_of(py::handle X, py::handle col) {
    return py::reinterpret_borrow<py::object>(X)[py::make_tuple(py::slice(py::none(), py::none(), py::none()), col)];
}

// cell.split(): str's own split for exact str, the cell's method otherwise
// (a cell without one raises the interpreter's AttributeError).
py::object words_of(PyObject *cell) {
    if (PyUnicode_CheckExact(cell)) return steal(PyUnicode_Split(cell, nullptr, -1));
    return steal(PyObject_CallMethod(cell, "split", nullptr));
}

// A one-dimensional object array: its cells are read from its buffer.
bool object_vector(py::handle column) {
    return qv::is_object_array(column) && py::reinterpret_borrow<py::array>(column).ndim() == 1;
}

// [cell.split() for cell in column]
py::list split_cells(py::handle column) {
    py::list corpus;
    if (object_vector(column)) {
        qv::ArrayView view(column);
        for (py::ssize_t i = 0; i < view.size(); ++i) {
            const py::object cell = py::reinterpret_borrow<py::object>(view.obj1(i));  // split() may run code
            corpus.append(words_of(cell.ptr()));
        }
        return corpus;
    }
    for (py::handle cell : column) corpus.append(words_of(cell.ptr()));
    return corpus;
}

// ---- sentence vectors through the interpreter ------------------------------

// The mean of the vectors of the words the model knows; a word whose test or
// addition raises an error of the Exception family is skipped.
py::object sentence_vector(const Call &c, py::handle model, py::handle words) {
    py::object vec = c.g("np").attr("zeros")(kVectorSize);
    long count = 0;
    for (py::handle word : words) {
        try {
            if (!qv::contains(model.attr("wv"), word)) continue;
            py::object row = model.attr("wv")[word];
            vec = steal(PyNumber_InPlaceAdd(vec.ptr(), row.ptr()));
            ++count;
        } catch (py::error_already_set &e) {
            if (!qv::is_exception_family(e.value())) throw;
        }
    }
    return steal(PyNumber_TrueDivide(vec.ptr(), py::int_(count == 0 ? 1 : count).ptr()));
}

py::object w2v_for_sentence(Call &c) { return sentence_vector(c, c.arg("train_w2v"), c.arg("words")); }

// ---- sentence vectors read straight from the model's vector table ----------

// What `word in wv` and `wv[word]` read from a gensim KeyedVectors: the
// position key_to_index gives the word, and that row of `vectors`.
struct VectorTable {
    py::object key_to_index, vectors, keys;  // held while the table is used: the views point into the keys
    kernels::WordRows ascii_rows{0};
};

const qv::BoundNames kBatchNames{"_compute_num_batches", "_compute_end_index"};

// The table when this object's sentence vectors are provably those of the
// class's own w2v_for_sentence, batched by the module's own batch functions,
// over a plain model: the method is not overridden and the batch functions
// are not rebound; the model is exactly gensim's Word2Vec, whose `wv` is an
// instance attribute, and `wv` exactly gensim's KeyedVectors with none of
// the methods it tests and reads a word by (has_index_for, get_index,
// get_vector) replaced on the instance, so that `word in wv` is
// key_to_index.get(word, -1) >= 0 for a str word and `wv[word]` is that row
// of `vectors`; every key is an exact str and every position an exact int;
// `vectors` is a plain array of 50 float32 or float64 values a row in the
// machine's byte order. A position outside the table makes the row lookup
// fail, which the method skips, so those words are left out here. Reading
// these attributes changes nothing.
std::optional<VectorTable> vector_table(const Call &c, py::handle self, py::handle model) {
    PyObject *bound = PyObject_GetAttrString(self.ptr(), "w2v_for_sentence");
    if (!bound) qv::throw_current();
    py::object method = py::reinterpret_steal<py::object>(bound);
    if (!PyMethod_Check(bound) || PyMethod_GET_SELF(bound) != self.ptr() ||
        !qv::is_bound_at_load(c, "Word2VecTransformer.w2v_for_sentence", PyMethod_GET_FUNCTION(bound)))
        return std::nullopt;
    if (!kBatchNames.intact(c)) return std::nullopt;
    py::object model_class = qv::import_module("gensim.models.word2vec").attr("Word2Vec");
    if (reinterpret_cast<PyObject *>(Py_TYPE(model.ptr())) != model_class.ptr()) return std::nullopt;
    PyObject *wv_raw = PyObject_GetAttrString(model.ptr(), "wv");
    if (!wv_raw) {
        PyErr_Clear();  // the method would skip every word: the general path says so
        return std::nullopt;
    }
    py::object wv = py::reinterpret_steal<py::object>(wv_raw);
    py::object kv_class = qv::import_module("gensim.models.keyedvectors").attr("KeyedVectors");
    if (reinterpret_cast<PyObject *>(Py_TYPE(wv.ptr())) != kv_class.ptr()) return std::nullopt;
    py::dict own_attributes = wv.attr("__dict__");
    for (const char *name : {"has_index_for", "get_index", "get_vector"})
        if (own_attributes.contains(name)) return std::nullopt;
    VectorTable table;
    table.key_to_index = wv.attr("key_to_index");
    table.vectors = wv.attr("vectors");
    if (!PyDict_CheckExact(table.key_to_index.ptr()) || !qv::is_exact_ndarray(table.vectors)) return std::nullopt;
    py::array vectors = py::reinterpret_borrow<py::array>(table.vectors);
    if (vectors.ndim() != 2 || vectors.shape(1) != kVectorSize || qv::dtype_kind(vectors) != 'f' ||
        (vectors.itemsize() != 4 && vectors.itemsize() != 8) || !qv::native_byte_order(vectors.dtype()))
        return std::nullopt;
    const std::ptrdiff_t rows = vectors.shape(0);
    table.keys = steal(PyDict_Keys(table.key_to_index.ptr()));
    table.ascii_rows = kernels::WordRows(static_cast<size_t>(PyDict_GET_SIZE(table.key_to_index.ptr())));
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(table.key_to_index.ptr(), &pos, &key, &value)) {
        if (!PyUnicode_CheckExact(key) || !PyLong_CheckExact(value)) return std::nullopt;
        int overflow = 0;
        const long long row = PyLong_AsLongLongAndOverflow(value, &overflow);
        require_ready(key);
        if (overflow || row < 0 || row >= rows || !PyUnicode_IS_ASCII(key)) continue;
        table.ascii_rows.insert(std::string_view(reinterpret_cast<const char *>(PyUnicode_1BYTE_DATA(key)),
                                                 static_cast<size_t>(PyUnicode_GET_LENGTH(key))),
                                static_cast<std::ptrdiff_t>(row));
    }
    return table;
}

// The row of a word given as a str object, or -1.
std::ptrdiff_t row_of(const VectorTable &table, PyObject *word, std::ptrdiff_t rows) {
    PyObject *value = PyDict_GetItemWithError(table.key_to_index.ptr(), word);
    if (!value) {
        if (PyErr_Occurred()) qv::throw_current();
        return -1;
    }
    int overflow = 0;
    const long long row = PyLong_AsLongLongAndOverflow(value, &overflow);
    return (overflow || row < 0 || row >= rows) ? -1 : static_cast<std::ptrdiff_t>(row);
}

// One batch through the object's own w2v_for_sentence: the cells split, then
// their vectors, then nan_to_num, stored by numpy into the batch's rows (which
// refuses, or broadcasts, a count of vectors that differs from the rows).
void batch_by_method(const Call &c, py::handle cells, py::handle model, py::handle embeddings, py::handle rows) {
    py::list corpus = split_cells(cells);
    py::list vectors;
    for (py::handle words : corpus) vectors.append(c.self().attr("w2v_for_sentence")(model, words));
    py::reinterpret_borrow<py::object>(embeddings)[rows] = c.g("np").attr("nan_to_num")(vectors);
}

// Sentence vectors of every cell through the object's own w2v_for_sentence,
// in batches of the column's own slices.
py::object sentence_vectors_by_batch(const Call &c, py::handle column, py::handle model, py::ssize_t n) {
    py::object embeddings = c.g("np").attr("zeros")(py::make_tuple(n, kVectorSize));
    py::object batches = c.g("_compute_num_batches")(column, kFeatureBatch);
    const long count = qv::range_length(batches);
    for (long b = 0; b < count; ++b) {
        py::object end = c.g("_compute_end_index")(column, b, batches, kFeatureBatch);
        py::object rows = steal(PySlice_New(py::int_(b * kFeatureBatch).ptr(), end.ptr(), nullptr));
        batch_by_method(c, py::reinterpret_borrow<py::object>(column)[rows], model, embeddings, rows);
    }
    return embeddings;
}

template <class T>
void fill_sentence_vectors(const Call &c, const VectorTable &table, py::handle model, py::handle column,
                           py::array_t<double> &embeddings) {
    const qv::ArrayView vectors(table.vectors);
    const kernels::VectorRows<T> rows{vectors};
    auto one_cell = [&](PyObject *cell, double *dst) {
        kernels::SentenceSum sum;
        if (PyUnicode_CheckExact(cell)) require_ready(cell);
        if (PyUnicode_CheckExact(cell) && PyUnicode_IS_ASCII(cell)) {
            // An ASCII word equals a str key only when the key is the same ASCII text.
            const char *s = reinterpret_cast<const char *>(PyUnicode_1BYTE_DATA(cell));
            kernels::for_each_word(s, static_cast<size_t>(PyUnicode_GET_LENGTH(cell)),
                                   [&](size_t start, size_t len) {
                                       const std::ptrdiff_t row = table.ascii_rows.find(std::string_view(s + start, len));
                                       if (row >= 0) sum.add(rows, row);
                                   });
        } else if (PyUnicode_CheckExact(cell)) {
            py::object words = words_of(cell);
            for (py::handle word : words) {
                const std::ptrdiff_t row = row_of(table, word.ptr(), rows.rows());
                if (row >= 0) sum.add(rows, row);
            }
        } else {
            py::object vec = sentence_vector(c, model, words_of(cell));
            qv::ArrayView view(vec);
            for (size_t k = 0; k < kernels::kVectorWidth; ++k)
                dst[k] = kernels::SentenceSum::finite(view.val1<double>(static_cast<py::ssize_t>(k)));
            return;
        }
        sum.write_mean(dst);
    };
    // The batches and slices the general path takes. A slice that yields as
    // many cells as its rows, all within the buffer, is written here; any
    // other goes the general way, where numpy decides.
    const py::ssize_t n = embeddings.shape(0);
    double *out = embeddings.mutable_data();
    py::object batches = c.g("_compute_num_batches")(column, kFeatureBatch);
    const long count = qv::range_length(batches);
    for (long b = 0; b < count; ++b) {
        py::object end = c.g("_compute_end_index")(column, b, batches, kFeatureBatch);
        py::object part = steal(PySlice_New(py::int_(b * kFeatureBatch).ptr(), end.ptr(), nullptr));
        py::object cells = py::reinterpret_borrow<py::object>(column)[part];
        Py_ssize_t first = 0, stop = 0, step = 0;
        if (PySlice_Unpack(part.ptr(), &first, &stop, &step) < 0) qv::throw_current();
        const bool in_buffer = 0 <= first && first <= stop && stop <= n;
        if (object_vector(cells)) {
            if (in_buffer && py::reinterpret_borrow<py::array>(cells).shape(0) == stop - first) {
                qv::ArrayView view(cells);
                for (py::ssize_t i = 0; i < view.size(); ++i) {
                    const py::object cell = py::reinterpret_borrow<py::object>(view.obj1(i));  // split() may run code
                    one_cell(cell.ptr(), out + (first + i) * kVectorSize);
                }
            } else {
                batch_by_method(c, cells, model, embeddings, part);
            }
            continue;
        }
        py::list listed = steal(PySequence_List(cells.ptr()));
        if (!in_buffer || static_cast<py::ssize_t>(listed.size()) != stop - first) {
            batch_by_method(c, listed, model, embeddings, part);
            continue;
        }
        for (py::ssize_t i = 0; i < stop - first; ++i)
            one_cell(PyList_GET_ITEM(listed.ptr(), i), out + (first + i) * kVectorSize);
    }
}

py::object sentence_vectors(const Call &c, py::handle column, py::handle model, py::ssize_t n) {
    std::optional<VectorTable> table = vector_table(c, c.self(), model);
    if (!table) return sentence_vectors_by_batch(c, column, model, n);
    py::array_t<double> embeddings({n, static_cast<py::ssize_t>(kVectorSize)});
    std::fill_n(embeddings.mutable_data(), n * kVectorSize, 0.0);
    if (py::reinterpret_borrow<py::array>(table->vectors).itemsize() == 4)
        fill_sentence_vectors<float>(c, *table, model, column, embeddings);
    else
        fill_sentence_vectors<double>(c, *table, model, column, embeddings);
    return std::move(embeddings);
}

// ---- the class ------------------------------------------------------------

py::object generate_feature(Call &c) {
    py::handle self = c.self(), index = c.arg("index"), column_val = c.arg("column_val");
    py::object np = c.g("np");
    const py::ssize_t n = static_cast<py::ssize_t>(py::len(column_val));
    py::object output_dim = self.attr("output_dim");
    py::object reduced = np.attr("zeros")(py::make_tuple(n, output_dim));
    py::object model = self.attr("w2v_models")[index];
    py::object embeddings = sentence_vectors(c, column_val, model, n);

    py::object prev = self.attr("prev_fit_size")[index];
    py::object max_size = self.attr("pca_max_size");
    py::int_ rows(n);
    auto less = [](py::handle a, py::handle b) {
        return qv::compare_true(a, b, Py_LT);
    };
    py::object reducer = self.attr("truncated_svd")[index];
    if (less(prev, rows) && !qv::eq(prev, max_size)) {
        py::object subset = embeddings;
        if (!less(rows, max_size)) {
            py::object picked = self.attr("rng").attr("choice")(rows, max_size, py::arg("replace") = false);
            subset = embeddings[picked];
        }
        reducer.attr("fit")(subset);
        self.attr("is_svd_fit")[index] = py::bool_(true);
        self.attr("prev_fit_size")[index] = py::int_(py::len(subset));
    }
    py::object batches = c.g("_compute_num_batches")(column_val, kFeatureBatch);
    const long count = qv::range_length(batches);
    for (long b = 0; b < count; ++b) {
        py::object end = c.g("_compute_end_index")(column_val, b, batches, kFeatureBatch);
        py::object part = steal(PySlice_New(py::int_(b * kFeatureBatch).ptr(), end.ptr(), nullptr));
        reduced[part] = reducer.attr("transform")(embeddings[part]);
    }
    return reduced;
}

py::object fit(Call &c) {
    py::handle self = c.self(), X = c.arg("X");
    if (py::object(self.attr("text_columns")).is_none())
        self.attr("text_columns") = c.g("SmallDataTextDetector")().attr("detect_string_type")(X);
    py::object text_columns = self.attr("text_columns");
    const py::ssize_t n = PyObject_Length(text_columns.ptr());
    if (n < 0) qv::throw_current();
    // [value] * n: a length too large for memory fails at once with MemoryError.
    auto repeated = [n](py::object value) {
        py::list one;
        one.append(value);
        return steal(PySequence_Repeat(one.ptr(), n));
    };
    self.attr("w2v_models") = repeated(py::none());
    self.attr("truncated_svd") = repeated(py::none());
    self.attr("is_svd_fit") = repeated(py::bool_(false));
    self.attr("prev_fit_size") = repeated(py::int_(0));
    for (py::ssize_t i = 0; i < n; ++i)
        self.attr("truncated_svd")[py::int_(i)] = c.g("PCA")(py::arg("n_components") = self.attr("output_dim"));
    // Vector size by keyword: gensim 4 renamed `size` to `vector_size`.
    const bool vector_size_keyword = qv::compare_true(c.g("gensim_major_version"), py::int_(4), Py_GE);
    size_t i = 0;
    for (py::handle col : text_columns) {
        py::list corpus = split_cells(column_of(X, col));
        py::dict kwargs;
        kwargs["min_count"] = self.attr("min_count");
        kwargs[vector_size_keyword ? "vector_size" : "size"] = py::int_(kVectorSize);
        kwargs["workers"] = py::int_(kWorkers);
        self.attr("w2v_models")[py::int_(i++)] = c.g("Word2Vec")(corpus, **kwargs);
    }
    return py::reinterpret_borrow<py::object>(self);
}

py::object construct(Call &c, py::handle default_headers) {
    py::handle self = c.self(), options = c.arg("text_processing_options");
    self.attr("output_dim") = c.arg("output_dim");
    self.attr("svd_num_iter") = c.arg("svd_num_iter");
    self.attr("text_columns") = c.arg("text_columns");
    self.attr("activate_flag") = c.arg("activate_flag");
    self.attr("w2v_models") = py::list();
    self.attr("truncated_svd") = py::list();
    self.attr("min_count") = c.arg("min_count");
    py::handle headers = c.arg("column_headers_list");
    // An empty list of the caller's own is kept as given, so that clone finds
    // the very object it passed; the shared default gives a new list.
    if (headers.ptr() != default_headers.ptr() && PyList_CheckExact(headers.ptr()) && PyList_GET_SIZE(headers.ptr()) == 0)
        self.attr("_column_headers_list") = headers;
    else
        self.attr("column_headers_list") = headers;
    self.attr("is_svd_fit") = py::list();
    self.attr("prev_fit_size") = py::list();
    self.attr("drop_columns") = c.arg("drop_columns");
    self.attr("rng") = c.g("np").attr("random").attr("default_rng")(py::arg("seed") = c.g("SEED"));
    // Kept for get_params, repr and clone.
    self.attr("text_processing_options") = options;
    if (py::len(options.attr("keys")()) > 0) {
        const std::pair<const char *, const char *> overrides[] = {{"output_dim", "output_dim"},
                                                                   {"column_headers_list", "column_headers_list"},
                                                                   {"svm_num_iter", "svd_num_iter"},
                                                                   {"drop_columns", "drop_columns"},
                                                                   {"text_columns", "text_columns"}};
        for (const auto &[key, attribute] : overrides)
            if (qv::contains(options, py::str(key))) self.attr(attribute) = options[py::str(key)];
    }
    self.attr("pca_max_size") = py::int_(kPcaMaxSize);
    c.super_attr("__init__")("word2vec");
    return py::none();
}

}}  // namespace

void build_word2vec(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::list default_headers;
    py::dict default_options;
    mod.cls("Word2VecTransformer", {mod.get("SmallDataTextTransformer")})
            .method("__init__",
                    {"self", arg("output_dim", py::int_(30)), arg("column_headers_list", default_headers),
                     arg("svd_num_iter", py::int_(5)), arg("drop_columns", py::bool_(false)),
                     arg("activate_flag", py::bool_(true)), arg("min_count", py::int_(5)),
                     arg("text_columns", py::none()), arg("text_processing_options", default_options)},
                    [default_headers](Call &c) { return construct(c, default_headers); })
            .method("fit", {"self", "X", arg("y", py::none())}, fit)
            .method("generate_feature", {"self", "index", "column_val"}, generate_feature)
            .method("w2v_for_sentence", {"self", "train_w2v", "words"}, w2v_for_sentence)
            .finish();
}

}  // namespace prose
