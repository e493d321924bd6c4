#include "qv/bound_at_load.hpp"

#include <cstring>
#include <string>
#include <utility>

#include "qv/errors.hpp"
#include "qv/pyops.hpp"

namespace qv {

namespace { namespace QV_FILE_NS {

struct Recorded {
    py::object globals;        // the module's namespace, held so its address stays its own
    py::dict names;            // name -> object, at load
    py::dict attributes;       // module or class name -> copy of its own __dict__, at load
    py::dict mros;             // class name -> its __mro__, at load
    py::dict class_attributes; // each class along those -> copy of its own __dict__, at load
    py::dict modules;          // other module's dotted name -> the module
};

// One entry per loaded module of this extension (a re-import adds one).
// Never destroyed: its references must not be released after the
// interpreter has finalized, so it lives, on purpose, as long as the process.
std::vector<Recorded> &recorded() {
    static auto *modules = new std::vector<Recorded>();
    return *modules;
}

const Recorded *find(PyObject *globals) {
    for (const Recorded &r : recorded())
        if (r.globals.ptr() == globals) return &r;
    return nullptr;
}

// Borrowed from a dict; nullptr when absent (a failed lookup is absent too).
PyObject *item(PyObject *dict, const char *key) {
    PyObject *v = PyDict_GetItemString(dict, key);
    if (!v && PyErr_Occurred()) PyErr_Clear();
    return v;
}

// A class's own namespace (not what it inherits), as its __dict__ shows it;
// empty when a metaclass makes that fail, so nothing of the class counts as
// bound at load.
py::object class_namespace(PyObject *cls) {
    PyObject *proxy = PyObject_GetAttrString(cls, "__dict__");
    if (!proxy) PyErr_Clear();
    return py::reinterpret_steal<py::object>(proxy);
}

// A copy of the namespace of a module or a class; empty for any other object.
py::object namespace_copy(PyObject *owner) {
    PyObject *copy = nullptr;
    if (PyModule_Check(owner)) {
        copy = PyDict_Copy(PyModule_GetDict(owner));
        if (!copy) throw_current();
    } else if (PyType_Check(owner)) {
        py::object own = class_namespace(owner);
        if (!own) return own;
        copy = PyDict_New();
        if (!copy) throw_current();
        if (PyDict_Update(copy, own.ptr()) < 0) {
            Py_CLEAR(copy);
            PyErr_Clear();
        }
    }
    return py::reinterpret_steal<py::object>(copy);
}

// A class's own entry for `name` now: a new reference, or empty when absent.
py::object own_entry(PyObject *cls, const char *name) {
    py::object own = class_namespace(cls);
    if (!own) return own;
    PyObject *now = PyMapping_GetItemString(own.ptr(), name);
    if (!now) {
        if (!PyErr_ExceptionMatches(PyExc_KeyError)) throw_current();
        PyErr_Clear();
    }
    return py::reinterpret_steal<py::object>(now);
}

// The method resolution order of a class global, and what each class along it owns.
void record_lineage(Recorded &r, py::handle name, PyObject *cls) {
    py::object mro = attr_or_empty(cls, "__mro__");
    if (!mro || !PyTuple_Check(mro.ptr())) return;
    r.mros[name] = mro;
    for (py::handle base : mro) {
        if (PyDict_Contains(r.class_attributes.ptr(), base.ptr()) == 1) continue;
        if (py::object attrs = namespace_copy(base.ptr())) r.class_attributes[base] = attrs;
    }
}

}}  // namespace

void record_bound_at_load(Module &mod, std::initializer_list<const char *> other_modules) {
    using namespace QV_FILE_NS;
    Recorded r;
    r.globals = mod.globals();
    PyObject *copy = PyDict_Copy(r.globals.ptr());
    if (!copy) throw_current();
    r.names = py::reinterpret_steal<py::dict>(copy);
    for (auto entry : r.names) {
        if (py::object attrs = namespace_copy(entry.second.ptr())) r.attributes[entry.first] = attrs;
        if (PyType_Check(entry.second.ptr())) record_lineage(r, entry.first, entry.second.ptr());
    }
    for (const char *dotted : other_modules) {
        py::object other = qv::import_module(dotted);
        r.modules[py::str(dotted)] = other;
        r.attributes[py::str(dotted)] = namespace_copy(other.ptr());
    }
    recorded().push_back(std::move(r));
}

bool resolves_as_at_load(const Call &c, const char *class_name, std::initializer_list<const char *> attributes) {
    using namespace QV_FILE_NS;
    PyObject *globals = c.globals().ptr();
    const Recorded *r = find(globals);
    PyObject *cls = item(globals, class_name);
    if (!r || !cls || !PyType_Check(cls) || item(r->names.ptr(), class_name) != cls) return false;
    py::object mro = attr_or_empty(cls, "__mro__");
    if (!mro || mro.ptr() != item(r->mros.ptr(), class_name)) return false;
    for (py::handle base : mro) {
        PyObject *then = PyDict_GetItemWithError(r->class_attributes.ptr(), base.ptr());
        if (!then) {
            if (PyErr_Occurred()) throw_current();
            return false;
        }
        for (const char *name : attributes)
            if (own_entry(base.ptr(), name).ptr() != item(then, name)) return false;
    }
    return true;
}

py::object module_at_load(const Call &c, const char *dotted_name) {
    using namespace QV_FILE_NS;
    const Recorded *r = find(c.globals().ptr());
    PyObject *m = r ? item(r->modules.ptr(), dotted_name) : nullptr;
    return m ? py::reinterpret_borrow<py::object>(m) : py::object(py::none());
}

bool is_bound_at_load(const Call &c, const char *name, py::handle now) {
    using namespace QV_FILE_NS;
    const Recorded *r = find(c.globals().ptr());
    if (!r || !now) return false;
    const char *dot = std::strrchr(name, '.');
    if (!dot) return item(r->names.ptr(), name) == now.ptr();
    std::string owner(name, dot);
    PyObject *attrs = item(r->attributes.ptr(), owner.c_str());
    return attrs && item(attrs, dot + 1) == now.ptr();
}

bool bound_at_load(const Call &c, const char *name) {
    using namespace QV_FILE_NS;
    PyObject *globals = c.globals().ptr();
    const char *dot = std::strrchr(name, '.');
    if (!dot) return is_bound_at_load(c, name, item(globals, name));
    std::string owner(name, dot);
    const Recorded *r = find(globals);
    PyObject *holder = item(globals, owner.c_str());
    if (!r || !holder || item(r->names.ptr(), owner.c_str()) != holder) return false;
    if (PyType_Check(holder)) {
        // A class attribute is compared as its own namespace holds it (a
        // staticmethod, not the function a lookup unwraps).
        py::object now = own_entry(holder, dot + 1);
        return now && is_bound_at_load(c, name, now);
    }
    py::object now = attr_or_empty(holder, dot + 1);
    return now && is_bound_at_load(c, name, now);
}

bool BoundNames::intact(const Call &c) const {
    for (const char *name : names_)
        if (!bound_at_load(c, name)) return false;
    for (const BoundNames *other : also_)
        if (!other->intact(c)) return false;
    return true;
}

}  // namespace qv
