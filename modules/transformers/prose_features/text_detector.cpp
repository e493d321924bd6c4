// SmallDataTextDetector: which columns hold free text, and which of them
// hold sentences; and custom_unique, the run counter it relies on.
#include "prose_features.hpp"
#include "qv/arrays.hpp"
#include "text_kernels.hpp"

namespace prose {

namespace { namespace QV_FILE_NS {

constexpr long kMaxSentences = 10000;

// The result is the run lengths of equal values after a stable in-place sort, and the sort changes
// the caller's array. For example, [3,1,3,3] sorts to [1,3,3,3], giving mask [T,T,F,F] and run
// starts [0,1]. Appending the size 4 gives [0,1,4], and diff gives [1,3]. An empty aux gives an
// empty result.
py::object custom_unique(Call &c) {
    py::handle aux = c.arg("aux");
    py::object np = c.g("np");
    aux.attr("sort")(py::arg("kind") = "stable");
    py::object mask = np.attr("empty")(aux.attr("shape"), py::arg("dtype") = qv::builtin("bool"));
    py::object head = steal(PySlice_New(nullptr, py::int_(1).ptr(), nullptr));
    py::object tail = steal(PySlice_New(py::int_(1).ptr(), nullptr, nullptr));
    py::object init = steal(PySlice_New(nullptr, py::int_(-1).ptr(), nullptr));
    mask[head] = py::bool_(true);
    // Each element after the first is True where the value differs from the one before it, which
    // marks the start of a new run.
    mask[tail] = qv::rich_compare(py::object(aux[tail]), py::object(aux[init]), Py_NE);
    py::tuple starts = np.attr("nonzero")(mask);
    py::list pieces;
    pieces.append(starts[0]);
    pieces.append(py::make_tuple(mask.attr("size")));
    return np.attr("diff")(np.attr("concatenate")(pieces));
}

// The positions a column is sampled at, drawn from the detector's generator.
py::object sample(const Call &c, py::handle column, py::handle max_sentences) {
    // The code draws min(rows, max_sentences) distinct positions without replacement. Each call
    // advances the detector's generator, so the outcome depends on how many samples came before.
    py::int_ rows(py::len(column));
    py::object n = qv::compare_true(rows, max_sentences, Py_LE)
                       ? py::object(rows)
                       : py::reinterpret_borrow<py::object>(max_sentences);
    py::object positions = c.self().attr("rng").attr("choice")(rows, n, py::arg("replace") = false);
    return column[positions];
}

// Sum of len(str(v).strip().split(" ")) over the values of an object array.
py::object total_word_count(py::handle values) {
    qv::ArrayView view(values);
    unsigned long long total = 0;
    for (py::ssize_t i = 0; i < view.size(); ++i) {
        // The borrowed reference is held so the value stays alive even if its __str__ replaces the
        // array slot.
        const py::object held = py::reinterpret_borrow<py::object>(view.obj1(i));  // __str__ may store into the slot
        PyObject *v = held.ptr();
        // str(v) is v itself for an exact str; a __str__ may return a str
        // subclass, whose own strip and split count its words.
        py::object text = PyUnicode_CheckExact(v) ? py::reinterpret_borrow<py::object>(v) : steal(PyObject_Str(v));
        // A str subclass counts its words through its own strip and split, not through the kernel.
        if (!PyUnicode_CheckExact(text.ptr())) {
            total += py::len(text.attr("strip")().attr("split")(" "));
            continue;
        }
        require_ready(text.ptr());
        // The kernel strips the text first, then counts one more than the spaces left. For
        // example, "  a b  c " becomes "a b  c", which has 3 spaces and so counts 4. The empty
        // string counts 1.
        total += kernels::visit_units(
            text.ptr(), [](const auto *s, std::size_t n) { return kernels::count_space_separated(s, n); });
    }
    return steal(PyLong_FromUnsignedLongLong(total));
}

py::object compute_num_words(Call &c) {
    py::object np = c.g("np");
    py::object values = sample(c, c.arg("column"), c.arg("max_sentences"));
    py::object present = np.attr("logical_not")(c.g("pd").attr("isna")(values));
    values = values[present];
    py::object objects = qv::is_object_array(values)
                             ? values
                             : np.attr("fromiter")(values, py::arg("dtype") = qv::builtin("object"));
    const py::ssize_t n = py::len(objects);
    // statistics.mean of integers: the exact mean, an int when whole, else
    // the correctly rounded float, which int true division also gives.
    if (n == 0) return c.g("statistics").attr("mean")(py::list());
    py::object total = total_word_count(objects);
    py::int_ count(n);
    // With 6 words over 2 values the remainder is 0, so the result is the int 3. With 7 words the
    // result is 3.5.
    py::tuple qr = steal(PyNumber_Divmod(total.ptr(), count.ptr()));
    if (qv::eq(qr[1], py::int_(0))) return qr[0];
    return steal(PyNumber_TrueDivide(total.ptr(), count.ptr()));
}

py::object is_text(Call &c) {
    py::handle self = c.self();
    const bool with_counts = qv::truthy(c.arg("return_counts"));
    auto answer = [&](bool text, py::object words) -> py::object {
        if (!with_counts) return py::bool_(text);
        return py::make_tuple(py::bool_(text), words);
    };
    py::object pd = c.g("pd");
    py::object values = sample(c, c.arg("column"), c.arg("max_sentences")).attr("astype")(qv::builtin("object"));
    // Missing cells become "" so the str DataFrame has no NaN, and each of them counts as one
    // word.
    values[pd.attr("isna")(values)] = py::str("");
    py::object text_col = pd.attr("DataFrame")(values, py::arg("dtype") = qv::builtin("str"))
                              .attr("iloc")[py::make_tuple(py::slice(py::none(), py::none(), py::none()), 0)]
                              .attr("to_numpy")(py::arg("dtype") = qv::builtin("object"));
    py::object astype = text_col.attr("astype");
    py::dict no_copy;
    no_copy["copy"] = py::bool_(false);
    PyObject *as_float = PyObject_Call(astype.ptr(), py::make_tuple("float").ptr(), no_copy.ptr());
    // If the whole column converts to float it is numeric, not text, and the word count is
    // reported as 0.
    if (qv::conversion_succeeded(as_float, PyExc_ValueError)) return answer(false, py::int_(0));

    // This draws again from the generator, giving a shuffled sample of text_col that is capped at
    // 10000 by the default, whatever max_sentences _is_text was given.
    py::object mean_num_words = self.attr("compute_num_words")(text_col);
    // custom_unique sorts text_col in place.
    py::object counts = c.g("custom_unique")(text_col);
    py::object share = steal(PyNumber_TrueDivide(py::int_(py::len(text_col)).ptr(), py::float_(5.0).ptr()));
    // If there are fewer distinct values than a fifth of the rows, the column is not text. For
    // example, 100 rows with 19 distinct values gives 20 > 19, so the answer is false.
    if (qv::compare_true(share, py::int_(py::len(counts)), Py_GT))
        return answer(false, mean_num_words);
    // When the truncated mean word count is 1, the column counts as text only if the truncated
    // mean run length is not 1. Runs [2,2] give true, while runs [1,1,2] have mean 1.33, which
    // truncates to 1 and gives false.
    if (qv::eq(qv::builtin("int")(mean_num_words), py::int_(1)))
        return answer(!qv::eq(qv::builtin("int")(counts.attr("mean")()), py::int_(1)), mean_num_words);
    return answer(true, mean_num_words);
}

py::object is_sentence(Call &c) {
    py::tuple outcome = c.self().attr("_is_text")(c.arg("column"), true);
    if (!qv::truthy(outcome[0])) return py::bool_(false);
    // Python's round sends halves to even, so a mean of 2.5 becomes 2 before it is compared with
    // min_num_words.
    py::object words = qv::builtin("round")(outcome[1]);
    return py::bool_(qv::compare_true(words, c.arg("min_num_words"), Py_GE));
}

py::object positions_where(const Call &c, py::handle data, py::handle flags) {
    // The boolean flags select column positions, so flags [T,F,T] give [0,2].
    return c.g("np").attr("arange")(data.attr("shape")[py::int_(1)])[flags];
}

py::object detect_string_type(Call &c) {
    py::handle data = c.arg("data");
    // Each column, taken along axis 0, goes to _is_text, which returns a bool.
    py::object flags = c.g("np").attr("apply_along_axis")(c.self().attr("_is_text"), 0, data);
    return positions_where(c, data, flags);
}

py::object detect_sentence_type(Call &c) {
    py::handle self = c.self(), data = c.arg("data");
    // The date detector sees only the first 10 rows, and any column it marks as a date is never a
    // sentence column.
    py::object first_rows = data[steal(PySlice_New(nullptr, py::int_(10).ptr(), nullptr))];
    py::object dates = c.g("DateDatasetDetector")(py::arg("X") = first_rows);
    dates.attr("detect")();
    const long cols = py::int_(data.attr("shape")[py::int_(1)]).cast<long>();
    py::list flags;
    for (long col = 0; col < cols; ++col) {
        py::int_ position(col);
        if (qv::contains(dates.attr("date_columns_indices"), position)) {
            flags.append(py::bool_(false));
            continue;
        }
        py::object column = data[py::make_tuple(py::slice(py::none(), py::none(), py::none()), position)];
        flags.append(self.attr("_is_sentence")(column, c.arg("min_num_words")));
    }
    return positions_where(c, data, flags);
}

py::object init(Call &c) {
    c.self().attr("rng") = c.g("np").attr("random").attr("default_rng")(py::arg("seed") = c.g("SEED"));
    return py::none();
}

py::object fit(Call &c) {
    // Positions of the text columns, not their labels.
    c.self().attr("text_columns") = c.self().attr("detect_string_type")(c.arg("X"));
    return py::reinterpret_borrow<py::object>(c.self());
}

}}  // namespace

void build_custom_unique(qv::Module &mod) { using namespace QV_FILE_NS; mod.def("custom_unique", {"aux"}, custom_unique); }

void build_text_detector(qv::Module &mod) {
    using namespace QV_FILE_NS;
    py::int_ max_sentences(kMaxSentences);
    mod.cls("SmallDataTextDetector", {mod.get("BaseEstimator"), mod.get("TransformerMixin")})
        .method("__init__", {"self"}, init)
        .method("_is_text", {"self", "column", arg("return_counts", py::bool_(false)), arg("max_sentences", max_sentences)},
                is_text)
        .method("_is_sentence", {"self", "column", "min_num_words"}, is_sentence)
        .method("compute_num_words", {"self", "column", arg("max_sentences", max_sentences)}, compute_num_words)
        .method("detect_string_type", {"self", "data"}, detect_string_type)
        .method("detect_sentence_type", {"self", "data", "min_num_words"}, detect_sentence_type)
        .method("fit", {"self", "X", arg("y", py::none())}, fit)
        // A detector: it learns which columns hold text and has no transform.
        .method("__sklearn_tags__", {"self"},
                qv::compat::sklearn_tags(qv::compat::SklearnTags().transformer(false).string()))
        .finish();
}

}  // namespace prose
