// The one place that adapts to the CPython release the package is compiled
// for (3.11 and later). Everything else uses public C API only; each shim
// here gives one public-API answer on every release, and its drop-when
// marker names the oldest interpreter from which the public call alone does.
#pragma once

#include <Python.h>

#include <cstddef>

namespace qv::compat {

// int.from_bytes(bytes, "big") of n unsigned big-endian bytes: a new
// reference, or nullptr with the error set.
// drop-when: python>=3.13
inline PyObject *long_from_unsigned_big_endian(const unsigned char *bytes, std::size_t n) {
#if PY_VERSION_HEX >= 0x030D0000
    return PyLong_FromUnsignedNativeBytes(bytes, static_cast<Py_ssize_t>(n), Py_ASNATIVEBYTES_BIG_ENDIAN);
#else
    return _PyLong_FromByteArray(bytes, n, /*little_endian=*/0, /*is_signed=*/0);
#endif
}

// The type's own namespace as a new reference (nullptr when it has none).
// From 3.12 a builtin type's dict is not kept on tp_dict.
// drop-when: python>=3.12
inline PyObject *type_dict(PyTypeObject *tp) {
#if PY_VERSION_HEX >= 0x030C0000
    return PyType_GetDict(tp);
#else
    Py_XINCREF(tp->tp_dict);
    return tp->tp_dict;
#endif
}

// Whether PyUnicode_DATA, _KIND and _GET_LENGTH may read the str: before 3.12
// one made through the legacy wstr API may not be "ready". With `make`, such a
// str is readied first, and false means that failed, with the error set.
// From 3.12 every str is ready.
// drop-when: python>=3.12
inline bool unicode_ready(PyObject *text, bool make = false) {
#if PY_VERSION_HEX < 0x030C0000
    if (PyUnicode_IS_READY(text)) return true;
    return make && PyUnicode_READY(text) == 0;
#else
    (void)text;
    (void)make;
    return true;
#endif
}

}  // namespace qv::compat
