// White-space removal and MD5 hashing of labels.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "area_calls.hpp"
#include "markers.hpp"
#include "md5.hpp"
#include "qv/arrays.hpp"
#include "qv/compat_cpython.hpp"

namespace array_kit {

namespace { namespace QV_FILE_NS {

// The interned "string" is created once per process. An exact str is compared by its text, and any
// other object goes through Python equality, so a str subclass or another type can still select
// string mode.
bool is_string_mode(py::handle compress_type) {
    static PyObject *string_word = PyUnicode_InternFromString("string");
    if (PyUnicode_CheckExact(compress_type.ptr())) return text_equal(compress_type.ptr(), string_word);
    return qv::eq(compress_type, string_word);
}

// str.split()'s white space among ASCII characters.
struct AsciiSpaces {
    bool table[128] = {};
    constexpr AsciiSpaces() {
        // '\t' through '\r' is tab, newline, vertical tab, form feed and carriage return.
        for (int ch = '\t'; ch <= '\r'; ++ch) table[ch] = true;
        // 0x1c to 0x1f are also white space to str.split, so a label holding them is compressed
        // too.
        for (int ch = 0x1c; ch <= 0x1f; ++ch) table[ch] = true;
        table[static_cast<int>(' ')] = true;
    }
};
constexpr AsciiSpaces kAsciiSpaces;

// "".join(s.split()) of an exact str: s itself when it holds no white space.
py::object strip_whitespace(PyObject *s) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    if (PyUnicode_IS_ASCII(s)) {
        const auto *data = static_cast<const unsigned char *>(PyUnicode_DATA(s));
        // Labels of up to 256 characters use the stack buffer, and longer ones use a heap string
        // of n bytes.
        char small[256];
        std::string large;
        char *kept = small;
        if (n > static_cast<Py_ssize_t>(sizeof small)) {
            large.resize(static_cast<size_t>(n));
            kept = large.data();
        }
        Py_ssize_t count = 0;
        for (Py_ssize_t i = 0; i < n; ++i) {
            // Each character is written at count, and count only advances past non-space
            // characters. A space is therefore overwritten by the next character. count never
            // passes i, so the buffer of n bytes is enough.
            kept[count] = static_cast<char>(data[i]);
            count += !kAsciiSpaces.table[data[i]];
        }
        // When no white space is found, the same object is returned and no new string is made.
        if (count == n) return py::reinterpret_borrow<py::object>(s);
        // A maximum character of 127 gives a compact ASCII string, matching the bytes copied
        // below.
        PyObject *out = PyUnicode_New(count, 127);
        if (!out) qv::throw_current();
        std::memcpy(PyUnicode_DATA(out), kept, static_cast<size_t>(count));
        return py::reinterpret_steal<py::object>(out);
    }
    const int kind = PyUnicode_KIND(s);
    const void *data = PyUnicode_DATA(s);
    std::vector<Py_UCS4> kept;
    kept.reserve(static_cast<size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        Py_UCS4 ch = PyUnicode_READ(kind, data, i);
        if (!Py_UNICODE_ISSPACE(ch)) kept.push_back(ch);
    }
    if (static_cast<Py_ssize_t>(kept.size()) == n) return py::reinterpret_borrow<py::object>(s);
    // The kept characters are passed as UCS4, and CPython stores the result in the narrowest kind
    // that holds its largest character.
    PyObject *out = PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, kept.data(), static_cast<Py_ssize_t>(kept.size()));
    if (!out) qv::throw_current();
    return py::reinterpret_steal<py::object>(out);
}

// str.isalnum() of an exact str.
bool text_isalnum(PyObject *s) {
    const Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    // An empty string is not alphanumeric, as with str.isalnum.
    if (n == 0) return false;
    if (PyUnicode_IS_ASCII(s)) {
        const auto *data = static_cast<const unsigned char *>(PyUnicode_DATA(s));
        for (Py_ssize_t i = 0; i < n; ++i) {
            unsigned char ch = data[i];
            if (!((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))) return false;
        }
        return true;
    }
    const int kind = PyUnicode_KIND(s);
    const void *data = PyUnicode_DATA(s);
    for (Py_ssize_t i = 0; i < n; ++i)
        if (!Py_UNICODE_ISALNUM(PyUnicode_READ(kind, data, i))) return false;
    return true;
}

// The digest read as an unsigned big-endian integer, as int(hexdigest, 16).
py::object digest_int(const unsigned char digest[16]) {
    // All 16 bytes are read as one unsigned big-endian number, so the result can need up to 128
    // bits. For example, a digest whose first eight bytes are zero fits in 64 bits.
    PyObject *r = qv::compat::long_from_unsigned_big_endian(digest, 16);
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}

// MD5 of the UTF-8 bytes of an exact str (strict: lone surrogates raise).
void text_digest(PyObject *s, unsigned char digest[16]) {
    // An ASCII string's buffer already holds its UTF-8 bytes, so it is hashed without encoding.
    if (PyUnicode_IS_ASCII(s)) {
        md5_digest(static_cast<const unsigned char *>(PyUnicode_DATA(s)), static_cast<size_t>(PyUnicode_GET_LENGTH(s)),
                   digest);
        return;
    }
    PyObject *bytes = PyUnicode_AsUTF8String(s);
    if (!bytes) qv::throw_current();
    md5_digest(reinterpret_cast<const unsigned char *>(PyBytes_AS_STRING(bytes)),
               static_cast<size_t>(PyBytes_GET_SIZE(bytes)), digest);
    Py_DECREF(bytes);
}

py::object hash_text(PyObject *s) {
    unsigned char digest[16];
    text_digest(s, digest);
    return digest_int(digest);
}

}}  // namespace

py::object compress_text(const Call &c, py::handle s, py::handle compress_type) {
    using namespace QV_FILE_NS;
    // Only exact str values take the native routines. A subclass or another type goes through its
    // own split, or its own encode and hashlib.md5, so that its overrides are used.
    const bool exact = PyUnicode_CheckExact(s.ptr());
    if (is_string_mode(compress_type)) {
        if (exact) return strip_whitespace(s.ptr());
        return py::str("").attr("join")(s.attr("split")());
    }
    if (exact) return hash_text(s.ptr());
    py::object encoded = s.attr("encode")();
    py::object digest = c.g("hashlib").attr("md5")(encoded, py::arg("usedforsecurity") = false);
    // int(hexdigest, 16) gives the same integer as digest_int gives for the native path.
    return qv::builtin("int")(digest.attr("hexdigest")(), 16);
}

py::object compress_string(Call &c) { return compress_text(c, c.arg("s"), c.arg("compress_type")); }

namespace { namespace QV_FILE_NS {

// Whether numpy's text form of every entry of an object column is the entry
// itself (exact str) or its str() (None, bool, exact int or float).
bool texts_are_plain(const qv::ArrayView &view) {
    const py::ssize_t n = view.shape(0);
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *o = object_slot(view.ptr1(i));
        if (PyUnicode_CheckExact(o)) {
            // numpy drops trailing NULs from its texts
            Py_ssize_t len = PyUnicode_GET_LENGTH(o);
            // A text ending in NUL would not match numpy's text for the entry, so the whole column
            // falls back to the general path.
            if (len > 0 && PyUnicode_READ_CHAR(o, len - 1) == 0) return false;
        } else if (!qv::is_plain_scalar(o)) {
            return false;
        }
    }
    return true;
}

py::object plain_text_of(PyObject *o) {
    if (PyUnicode_CheckExact(o)) return py::reinterpret_borrow<py::object>(o);
    return qv::str(o);
}

// Hash mode over a column of plain entries, a chunk at a time: texts and
// missing entries first, then the digests together, then the integers.
py::object hash_objects(const Call &c, const qv::ArrayView &view, const MarkerList &markers) {
    const py::ssize_t n = view.shape(0);
    py::object nan = c.g("np").attr("nan");
    py::array out = qv::new_object_array({n});
    qv::ArrayView result(out);
    bool wide = false;  // some hash needs more than 64 bits

    // Each chunk of 4096 rows is hashed by a single md5_digest_many call.
    constexpr py::ssize_t kChunk = 4096;
    // Each message points into a buffer owned by a string or bytes object. Those objects are held
    // in keep until the chunk's digests are done, and keep is cleared only when the next chunk
    // starts.
    std::vector<py::object> keep;  // texts made here and UTF-8 encodings
    std::vector<Md5Message> messages;
    std::vector<py::ssize_t> rows;
    std::vector<unsigned char> digest_bytes(static_cast<size_t>(kChunk) * 16);
    auto *digests = reinterpret_cast<unsigned char(*)[16]>(digest_bytes.data());
    for (py::ssize_t start = 0; start < n; start += kChunk) {
        const py::ssize_t stop = std::min(n, start + kChunk);
        keep.clear();
        messages.clear();
        rows.clear();
        for (py::ssize_t i = start; i < stop; ++i) {
            PyObject *o = object_slot(view.ptr1(i));
            // Null entries, and entries whose text is one of the markers, become np.nan and add no
            // message. Markers are matched against the text, which is str() for a non-str entry.
            const bool null = qv::is_null_scalar(o);
            PyObject *text = o;
            if (!null && !PyUnicode_CheckExact(o)) {
                keep.push_back(qv::str(o));
                text = keep.back().ptr();
            }
            // rows records which output cell each message belongs to, in the same order as
            // messages.
            if (null || markers.contains(text)) {
                qv::store_object(result.ptr1(i), nan.ptr());
                continue;
            }
            if (PyUnicode_IS_ASCII(text)) {
                messages.push_back({static_cast<const unsigned char *>(PyUnicode_DATA(text)),
                                    static_cast<size_t>(PyUnicode_GET_LENGTH(text))});
            } else {
                PyObject *bytes = PyUnicode_AsUTF8String(text);
                if (!bytes) qv::throw_current();
                keep.push_back(py::reinterpret_steal<py::object>(bytes));
                messages.push_back({reinterpret_cast<const unsigned char *>(PyBytes_AS_STRING(bytes)),
                                    static_cast<size_t>(PyBytes_GET_SIZE(bytes))});
            }
            rows.push_back(i);
        }
        md5_digest_many(messages.data(), messages.size(), digests);
        for (size_t k = 0; k < rows.size(); ++k) {
            // A nonzero byte among the first eight means the value is at least 2^64. Once wide is
            // set, it stays set for the rest of the column.
            for (int b = 0; b < 8; ++b) wide = wide || digests[k][b] != 0;
            py::object value = digest_int(digests[k]);
            qv::store_object(result.ptr1(rows[k]), value.ptr());
        }
    }
    // The output is kept as an object array, since no numpy integer dtype holds such values.
    if (wide) return std::move(out);
    // No hash beyond 64 bits (or none at all): numpy decides the dtype.
    return c.g("np").attr("array")(out.attr("tolist")());
}

// Hash mode returns a new array. String mode writes into Xcol itself and returns it.
py::object compress_objects(const Call &c, const py::array &Xcol, const MarkerList &markers, bool string_mode) {
    qv::ArrayView view(Xcol);
    if (!string_mode) return hash_objects(c, view, markers);
    const py::ssize_t n = view.shape(0);
    const bool writeable = Xcol.writeable();
    for (py::ssize_t i = 0; i < n; ++i) {
        PyObject *o = object_slot(view.ptr1(i));
        // Null entries are skipped and stay as they are.
        if (qv::is_null_scalar(o)) continue;
        py::object text = plain_text_of(o);
        if (!markers.contains(text.ptr()) && !text_isalnum(text.ptr())) {
            py::object compressed = strip_whitespace(text.ptr());
            // A read-only array gets no direct store. The assignment goes through numpy, which
            // raises at the first cell that would change, and cells that need no change raise
            // nothing.
            if (writeable) {
                qv::store_object(view.ptr1(i), compressed.ptr());
            } else {
                // numpy's own error for the first cell the steps would write
                py::int_ key(i);
                if (PyObject_SetItem(Xcol.ptr(), key.ptr(), compressed.ptr()) < 0) qv::throw_current();
            }
        }
    }
    return Xcol;
}

}}  // namespace

py::object compress_str_column(Call &c) {
    using namespace QV_FILE_NS;
    py::handle X = c.arg("X"), misslist = c.arg("misslist"), compress_type = c.arg("compress_type");
    py::object Xcol = PyList_Check(X.ptr()) ? py::object(c.g("np").attr("asarray")(X))
                                            : py::reinterpret_borrow<py::object>(X);
    py::object kind = Xcol.attr("dtype").attr("kind");
    // Only object, bytes, str and void dtype kinds are processed. Any other column is returned
    // unchanged, after the conversion when X was a list.
    if (!qv::contains(py::str("OSUV"), kind)) return Xcol;
    const bool string_mode = is_string_mode(compress_type);
    py::object compress = c.g("compress_string");
    // The native routine is used only while compress_string still holds what it held at load. If
    // the global has been rebound, compressed_text calls the new binding.
    const bool native_compress = qv::is_bound_at_load(c, "compress_string", compress);
    auto compressed_text = [&](py::handle text) {
        return native_compress ? compress_text(c, text, compress_type)
                               : compress(text, py::arg("compress_type") = compress_type);
    };

    // The fast path needs a one-dimensional object array, a non-None misslist, plain markers and
    // plain entries. Anything else takes the general loop below.
    if (native_compress && qv::is_object_array(Xcol) && py::reinterpret_borrow<py::array>(Xcol).ndim() == 1 &&
        !misslist.is_none()) {
        MarkerList markers(misslist);
        if (markers.plain() && texts_are_plain(qv::ArrayView(Xcol)))
            return compress_objects(c, py::reinterpret_borrow<py::array>(Xcol), markers, string_mode);
    }

    // The general loop reads each row's text from astype(str). Nullness is tested on the original
    // cell, and misslist membership on the text.
    py::object texts = Xcol.attr("astype")(builtin_type(PyUnicode_Type));
    py::object rows = texts.attr("shape").attr("__getitem__")(0);
    const py::ssize_t n = py::cast<py::ssize_t>(rows);
    py::object nan = c.g("np").attr("nan");
    py::list hashes;
    for (py::ssize_t i = 0; i < n; ++i) {
        py::object text = qv::getitem(texts, i);
        bool missing = isnull_truth(c, qv::getitem(Xcol, i)) || qv::contains(misslist, text);
        if (string_mode) {
            if (!missing && !qv::truthy(text.attr("isalnum")())) {
                py::object compressed = compressed_text(text);
                py::int_ key(i);
                // String mode writes the compressed text into Xcol in place, through numpy's item
                // assignment.
                if (PyObject_SetItem(Xcol.ptr(), key.ptr(), compressed.ptr()) < 0) qv::throw_current();
            }
        } else {
            // Hash mode collects np.nan for a missing row and the hash otherwise, then builds the
            // result array once at the end.
            hashes.append(missing ? nan : compressed_text(text));
        }
    }
    if (string_mode) return Xcol;
    return c.g("np").attr("array")(hashes);
}

}  // namespace array_kit
