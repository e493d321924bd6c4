#include "engine_core.hpp"

namespace forge_core {

py::object uuid_text(Call &c) { return qv::str(c.g("uuid").attr("uuid4")()); }

py::object prefixed_uid(Call &c, const char *prefix) { return py::str(prefix) + uuid_text(c); }

py::object select_columns(py::handle X, py::handle columns) {
    py::tuple at = py::make_tuple(py::slice(py::none(), py::none(), py::none()), columns);
    PyObject *r = PyObject_GetItem(X.ptr(), at.ptr());
    if (!r) qv::throw_current();
    return py::reinterpret_steal<py::object>(r);
}

}  // namespace forge_core

namespace forge_core {

void import_names(qv::Module &mod, const char *modname, std::initializer_list<const char *> names) {
    py::object module = py::module_::import(modname);
    for (const char *name : names) {
        PyObject *value = PyObject_GetAttrString(module.ptr(), name);
        if (!value) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) qv::throw_current();
            PyErr_Clear();
            // A submodule imported elsewhere but not bound on its package.
            std::string full = std::string(modname) + "." + name;
            PyObject *loaded = PyDict_GetItemString(PyImport_GetModuleDict(), full.c_str());
            if (loaded) {
                Py_INCREF(loaded);
                value = loaded;
            } else {
                py::object path = py::getattr(module, "__file__", py::none());
                py::str where = path.is_none() ? py::str("unknown location") : qv::str(path);
                py::str message = py::str("cannot import name {!r} from {!r} ({})").format(name, modname, where);
                PyErr_SetImportError(message.ptr(), py::str(modname).ptr(), path.ptr());
                qv::throw_current();
            }
        }
        mod.set(name, py::reinterpret_steal<py::object>(value));
    }
}

}  // namespace forge_core
