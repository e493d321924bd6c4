/*
 * Implements a native Python function type whose body is a C++ callable: make_function checks a
 * parameter list, packs it into FunctionData and wraps it in a FunctionObject. Each call enters
 * function_vectorcall, which binds positional, keyword, *args and **kwargs arguments into one slot
 * per parameter, raising the interpreter's own error texts, then hands the slots to the callable
 * through a Call. Getters expose defaults, annotations and an inspect.Signature, the last two
 * built lazily and cached on the object until an annotation change clears them. Call lets the body
 * read arguments by name, globals, builtins and super attributes.
 */
#include "qv/function.hpp"

#include <structmember.h>

#include <cstring>

#include "qv/pyops.hpp"

namespace qv {

// Per-function binding data, owned by its FunctionObject and deleted in function_dealloc. params,
// names and the per-parameter slots share one index.
struct FunctionData {
    Params params;
    Impl impl;
    size_t n_positional = 0;     // leading positional-or-keyword parameters
    size_t n_pos_defaults = 0;   // of those, trailing ones with defaults
    int varargs = -1;            // slot of *args, or -1
    int varkw = -1;              // slot of **kwargs, or -1
    std::vector<size_t> kwonly;  // slots of keyword-only parameters
    std::vector<py::object> names;  // interned parameter names
    py::object defining_class;
    py::object return_annotation;
};

namespace { namespace QV_FILE_NS {

// Instance layout of the function type. All PyObject fields are owned references; dict, signature
// and annotations stay null until first needed.
struct FunctionObject {
    PyObject_HEAD
    vectorcallfunc vectorcall;
    PyObject *name;
    PyObject *qualname;
    PyObject *module;
    PyObject *doc;
    PyObject *dict;
    PyObject *globals;
    PyObject *signature;    // cached inspect.Signature
    PyObject *annotations;  // lazily built dict
    PyObject *weakreflist;  // weakly referenceable, like Python functions
    FunctionData *data;
};

PyTypeObject *function_type();

// ---- binding errors, with the interpreter's own texts ----------------------

std::string join_missing(const std::vector<std::string> &names) {
    // Joins names in the interpreter's style: ["a"] gives 'a', ["a","b"] gives 'a' and 'b',
    // ["a","b","c"] gives 'a', 'b', and 'c'.
    std::string out;
    for (size_t i = 0; i < names.size(); ++i) {
        if (i > 0) {
            if (names.size() == 2)
                out += " and ";
            else if (i + 1 == names.size())
                out += ", and ";
            else
                out += ", ";
        }
        out += "'" + names[i] + "'";
    }
    return out;
}

// Formatted by the interpreter: a keyword or qualified name that is not valid
// UTF-8 (a lone surrogate) must give the TypeError, not abort the process.
void raise_type_error(PyObject *self, const std::string &tail) {
    // The message starts with the qualified name, so a renamed __qualname__ shows in later errors.
    PyErr_Format(PyExc_TypeError, "%U()%s", reinterpret_cast<FunctionObject *>(self)->qualname, tail.c_str());
}

void raise_keyword_error(PyObject *self, const char *what, PyObject *keyword) {
    PyErr_Format(PyExc_TypeError, "%U() got %s '%S'", reinterpret_cast<FunctionObject *>(self)->qualname, what,
                 keyword);
}

void missing_error(PyObject *self, const std::vector<std::string> &names, const char *kind) {
    // For example two missing positionals a and b give "f() missing 2 required positional
    // arguments: 'a' and 'b'".
    std::string tail = " missing " + std::to_string(names.size()) + " required " + kind + " argument" +
                       (names.size() == 1 ? "" : "s") + ": " + join_missing(names);
    raise_type_error(self, tail);
}

void too_many_positional(PyObject *self, const FunctionData &fd, size_t given, PyObject *const *slots) {
    // Keyword-only arguments are counted from the filled slots, so this must run after keywords
    // are bound.
    size_t kwonly_given = 0;
    for (size_t s : fd.kwonly)
        if (slots[s]) ++kwonly_given;
    size_t co_argcount = fd.n_positional;
    std::string sig;
    bool plural;
    // With 2 positionals, 1 defaulted, and 3 given: "takes from 1 to 2 positional arguments but 3
    // were given". With no defaults, 2 positionals, 3 given and one keyword-only bound: "takes 2
    // positional arguments but 3 positional arguments (and 1 keyword-only argument) were given".
    if (fd.n_pos_defaults) {
        sig = "from " + std::to_string(co_argcount - fd.n_pos_defaults) + " to " + std::to_string(co_argcount);
        plural = true;
    } else {
        sig = std::to_string(co_argcount);
        plural = co_argcount != 1;
    }
    std::string kwonly_sig;
    if (kwonly_given) {
        kwonly_sig = std::string(" positional argument") + (given != 1 ? "s" : "") + " (and " +
                     std::to_string(kwonly_given) + " keyword-only argument" + (kwonly_given != 1 ? "s" : "") + ")";
    }
    std::string tail = " takes " + sig + " positional argument" + (plural ? "s" : "") + " but " +
                       std::to_string(given) + kwonly_sig + " " + (given == 1 && !kwonly_given ? "was" : "were") +
                       " given";
    raise_type_error(self, tail);
}

// ---- call -----------------------------------------------------------------

constexpr size_t kInlineSlots = 16;

// Binding proceeds in a fixed order: positionals, *args, **kwargs, keywords, then arity checks and
// defaults, then the body. Error checks come only after keywords so their texts can count
// keyword-only arguments.
PyObject *function_vectorcall(PyObject *self, PyObject *const *args, size_t nargsf, PyObject *kwnames) {
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    const FunctionData &fd = *fo->data;
    const size_t nparams = fd.params.size();
    const size_t nargs = PyVectorcall_NARGS(nargsf);

    // Borrowed references: the arguments are owned by the caller for the whole
    // call, defaults by the function data, *args and **kwargs by the holders.
    PyObject *inline_slots[kInlineSlots] = {nullptr};
    std::vector<PyObject *> heap_slots;
    PyObject **slots = inline_slots;
    // Up to 16 parameters use the stack array; more take a zero-filled heap vector. Either way a
    // null slot means not yet bound.
    if (nparams > kInlineSlots) {
        heap_slots.assign(nparams, nullptr);
        slots = heap_slots.data();
    }
    py::object varargs_holder, varkw_holder;

    const size_t npos = fd.n_positional;
    // Positional arguments fill the leading slots; make_function rejects positional parameters
    // after *args or a keyword-only one.
    const size_t ncopy = nargs < npos ? nargs : npos;
    for (size_t i = 0; i < ncopy; ++i) slots[i] = args[i];
    if (fd.varargs >= 0) {
        // Surplus positionals go into the *args tuple, for example 2 positionals and 5 arguments
        // give a tuple of the last 3. PyTuple_SET_ITEM steals, hence the INCREF first.
        size_t extra = nargs > npos ? nargs - npos : 0;
        PyObject *t = PyTuple_New(static_cast<Py_ssize_t>(extra));
        if (!t) return nullptr;
        for (size_t i = 0; i < extra; ++i) {
            Py_INCREF(args[npos + i]);
            PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(i), args[npos + i]);
        }
        varargs_holder = py::reinterpret_steal<py::object>(t);
        slots[fd.varargs] = t;
    }
    if (fd.varkw >= 0) {
        PyObject *d = PyDict_New();
        if (!d) return nullptr;
        varkw_holder = py::reinterpret_steal<py::object>(d);
        slots[fd.varkw] = d;
    }

    if (kwnames) {
        const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
        for (Py_ssize_t k = 0; k < nkw; ++k) {
            PyObject *key = PyTuple_GET_ITEM(kwnames, k);
            // Keyword values follow the positional arguments in args, in kwnames order.
            PyObject *value = args[nargs + static_cast<size_t>(k)];
            int found = -1;
            // Fast pass by pointer identity against the interned names. Only positional-or-keyword
            // and keyword-only parameters can be named, so a keyword spelling the *args or
            // **kwargs parameter falls through.
            for (size_t j = 0; j < nparams; ++j) {
                Kind kind = fd.params[j].kind;
                if (kind != Kind::PositionalOrKeyword && kind != Kind::KeywordOnly) continue;
                if (fd.names[j].ptr() == key) {
                    found = static_cast<int>(j);
                    break;
                }
            }
            if (found < 0) {
                // Slow pass by equality for keyword strings that are not the interned objects; a
                // comparison error aborts the call.
                for (size_t j = 0; j < nparams; ++j) {
                    Kind kind = fd.params[j].kind;
                    if (kind != Kind::PositionalOrKeyword && kind != Kind::KeywordOnly) continue;
                    int cmp = PyObject_RichCompareBool(fd.names[j].ptr(), key, Py_EQ);
                    if (cmp < 0) return nullptr;
                    if (cmp) {
                        found = static_cast<int>(j);
                        break;
                    }
                }
            }
            if (found < 0) {
                if (fd.varkw >= 0) {
                    if (PyDict_SetItem(slots[fd.varkw], key, value) < 0) return nullptr;
                    continue;
                }
                raise_keyword_error(self, "an unexpected keyword argument", key);
                return nullptr;
            }
            // A slot already set by a positional argument or an earlier keyword is a duplicate.
            if (slots[found]) {
                raise_keyword_error(self, "multiple values for argument", key);
                return nullptr;
            }
            slots[found] = value;
        }
    }

    // Surplus positionals are only an error without *args; with it they were already collected.
    if (nargs > npos && fd.varargs < 0) {
        too_many_positional(self, fd, nargs, slots);
        return nullptr;
    }
    if (nargs < npos) {
        // With 3 positionals, 1 defaulted, and 1 given, only slot 1 is checked as required, and
        // slot 2 takes its default unless a keyword filled it.
        const size_t required = npos - fd.n_pos_defaults;
        std::vector<std::string> missing;
        for (size_t i = nargs; i < required; ++i)
            if (!slots[i]) missing.push_back(fd.params[i].name);
        if (!missing.empty()) {
            missing_error(self, missing, "positional");
            return nullptr;
        }
        for (size_t i = required; i < npos; ++i)
            if (!slots[i]) slots[i] = fd.params[i].default_value.ptr();
    }
    if (!fd.kwonly.empty()) {
        std::vector<std::string> missing;
        for (size_t s : fd.kwonly) {
            if (slots[s]) continue;
            // Keyword-only parameters take their default or are reported together as missing.
            if (fd.params[s].has_default())
                slots[s] = fd.params[s].default_value.ptr();
            else
                missing.push_back(fd.params[s].name);
        }
        if (!missing.empty()) {
            missing_error(self, missing, "keyword-only");
            return nullptr;
        }
    }

    Call call(fd, slots, fo->globals, self);
    try {
        // An empty result object is returned as None. Each C++ exception is turned back into a
        // Python error: pybind11 ones set their own type, bad_alloc gives MemoryError, other std
        // exceptions give RuntimeError with their message, for example an unknown name passed to
        // Call::arg.
        py::object result = fd.impl(call);
        if (!result) Py_RETURN_NONE;
        return result.release().ptr();
    } catch (py::error_already_set &e) {
        e.restore();
    } catch (py::builtin_exception &e) {
        e.set_error();
    } catch (std::bad_alloc &) {
        PyErr_NoMemory();
    } catch (std::exception &e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    }
    return nullptr;
}

// ---- attributes ------------------------------------------------------------

py::object inspect_module() {
    return qv::import_module("inspect");
}

// Returns the trailing defaulted positionals in order, or None: with 3 positionals and 2 defaults,
// the defaults of parameters 1 and 2.
PyObject *get_defaults(PyObject *self, void *) {
    const FunctionData &fd = *reinterpret_cast<FunctionObject *>(self)->data;
    if (!fd.n_pos_defaults) Py_RETURN_NONE;
    PyObject *t = PyTuple_New(static_cast<Py_ssize_t>(fd.n_pos_defaults));
    if (!t) return nullptr;
    size_t first = fd.n_positional - fd.n_pos_defaults;
    for (size_t i = 0; i < fd.n_pos_defaults; ++i) {
        PyObject *v = fd.params[first + i].default_value.ptr();
        Py_INCREF(v);
        PyTuple_SET_ITEM(t, static_cast<Py_ssize_t>(i), v);
    }
    return t;
}

PyObject *get_kwdefaults(PyObject *self, void *) {
    const FunctionData &fd = *reinterpret_cast<FunctionObject *>(self)->data;
    // The dict is created only on the first keyword-only default, so a function without any
    // returns None.
    PyObject *d = nullptr;
    for (size_t s : fd.kwonly) {
        if (!fd.params[s].has_default()) continue;
        if (!d && !(d = PyDict_New())) return nullptr;
        if (PyDict_SetItem(d, fd.names[s].ptr(), fd.params[s].default_value.ptr()) < 0) {
            Py_DECREF(d);
            return nullptr;
        }
    }
    if (!d) Py_RETURN_NONE;
    return d;
}

PyObject *get_annotations(PyObject *self, void *) {
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    // Built once from the per-parameter annotations plus "return", then cached; the caller gets
    // the cached dict itself, so its edits persist until a setter clears it.
    if (!fo->annotations) {
        PyObject *d = PyDict_New();
        if (!d) return nullptr;
        const FunctionData &fd = *fo->data;
        for (size_t i = 0; i < fd.params.size(); ++i) {
            if (!fd.params[i].annotation) continue;
            if (PyDict_SetItem(d, fd.names[i].ptr(), fd.params[i].annotation.ptr()) < 0) {
                Py_DECREF(d);
                return nullptr;
            }
        }
        if (fd.return_annotation && PyDict_SetItemString(d, "return", fd.return_annotation.ptr()) < 0) {
            Py_DECREF(d);
            return nullptr;
        }
        fo->annotations = d;
    }
    Py_INCREF(fo->annotations);
    return fo->annotations;
}

int set_annotations(PyObject *self, PyObject *value, void *) {
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    // A null value means deletion; the next read then rebuilds the dict from the function data.
    // The cached signature is dropped too.
    if (value && !PyDict_Check(value)) {
        PyErr_SetString(PyExc_TypeError, "__annotations__ must be set to a dict object");
        return -1;
    }
    Py_XINCREF(value);
    Py_XSETREF(fo->annotations, value);
    Py_CLEAR(fo->signature);
    return 0;
}

PyObject *get_signature(PyObject *self, void *) {
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    if (fo->signature) {
        Py_INCREF(fo->signature);
        return fo->signature;
    }
    // Each parameter kind maps to the inspect.Parameter kind of the same name. On failure the
    // error is restored and nothing is cached, so the next read tries again.
    try {
        const FunctionData &fd = *fo->data;
        py::object inspect = inspect_module();
        py::object Parameter = inspect.attr("Parameter");
        py::list parameters;
        for (const Param &p : fd.params) {
            const char *kind = "POSITIONAL_OR_KEYWORD";
            if (p.kind == Kind::VarPositional) kind = "VAR_POSITIONAL";
            if (p.kind == Kind::KeywordOnly) kind = "KEYWORD_ONLY";
            if (p.kind == Kind::VarKeyword) kind = "VAR_KEYWORD";
            py::dict kw;
            if (p.has_default()) kw["default"] = p.default_value;
            if (p.annotation) kw["annotation"] = p.annotation;
            parameters.append(Parameter(p.name, Parameter.attr(kind), **kw));
        }
        py::dict kw;
        if (fd.return_annotation) kw["return_annotation"] = fd.return_annotation;
        py::object sig = inspect.attr("Signature")(parameters, **kw);
        fo->signature = sig.release().ptr();
    } catch (py::error_already_set &e) {
        e.restore();
        return nullptr;
    }
    Py_INCREF(fo->signature);
    return fo->signature;
}

PyObject *get_dict(PyObject *self, void *) {
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    // The attribute dict is created on first read.
    if (!fo->dict && !(fo->dict = PyDict_New())) return nullptr;
    Py_INCREF(fo->dict);
    return fo->dict;
}

PyObject *get_globals(PyObject *self, void *) {
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    Py_INCREF(fo->globals);
    return fo->globals;
}

// Names stay strings, as on Python functions: error texts and repr format them.
template <size_t Offset>
PyObject *get_name_field(PyObject *self, void *) {
    // Offset picks the PyObject field to read, so one template serves both __name__ and
    // __qualname__.
    PyObject *v = *reinterpret_cast<PyObject **>(reinterpret_cast<char *>(self) + Offset);
    Py_INCREF(v);
    return v;
}

template <size_t Offset>
int set_name_field(PyObject *self, PyObject *value, void *closure) {
    // Deletion and non-strings are both refused; the closure carries the attribute name for the
    // message. Py_SETREF stores the new value before releasing the old one.
    if (!value || !PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be set to a string object", static_cast<const char *>(closure));
        return -1;
    }
    Py_INCREF(value);
    Py_SETREF(*reinterpret_cast<PyObject **>(reinterpret_cast<char *>(self) + Offset), value);
    return 0;
}

// Entries with a null setter are read-only.
PyGetSetDef function_getset[] = {
    {"__name__", get_name_field<offsetof(FunctionObject, name)>, set_name_field<offsetof(FunctionObject, name)>,
     nullptr, const_cast<char *>("__name__")},
    {"__qualname__", get_name_field<offsetof(FunctionObject, qualname)>,
     set_name_field<offsetof(FunctionObject, qualname)>, nullptr, const_cast<char *>("__qualname__")},
    {"__defaults__", get_defaults, nullptr, nullptr, nullptr},
    {"__kwdefaults__", get_kwdefaults, nullptr, nullptr, nullptr},
    {"__annotations__", get_annotations, set_annotations, nullptr, nullptr},
    {"__signature__", get_signature, nullptr, nullptr, nullptr},
    {"__dict__", get_dict, PyObject_GenericSetDict, nullptr, nullptr},
    {"__globals__", get_globals, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// T_OBJECT members read back a null field as None and accept assignment and deletion.
PyMemberDef function_members[] = {
    {"__module__", T_OBJECT, offsetof(FunctionObject, module), 0, nullptr},
    {"__doc__", T_OBJECT, offsetof(FunctionObject, doc), 0, nullptr},
    {"__vectorcalloffset__", T_PYSSIZET, offsetof(FunctionObject, vectorcall), READONLY, nullptr},
    {"__dictoffset__", T_PYSSIZET, offsetof(FunctionObject, dict), READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr},
};

// Pickled by reference: the qualified name, looked up in __module__.
PyObject *function_reduce(PyObject *self, PyObject *) {
    // A string returned from __reduce__ makes pickle store a global name, looked up in the
    // object's module on load.
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    Py_INCREF(fo->qualname);
    return fo->qualname;
}

PyMethodDef function_methods[] = {
    {"__reduce__", function_reduce, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyObject *function_descr_get(PyObject *self, PyObject *obj, PyObject *) {
    // Looked up on a class the function comes back unbound; on an instance it becomes a bound
    // method with that instance first. With Py_TPFLAGS_METHOD_DESCRIPTOR the interpreter may skip
    // this and pass the instance as the first argument directly.
    if (obj == nullptr || obj == Py_None) {
        Py_INCREF(self);
        return self;
    }
    return PyMethod_New(self, obj);
}

PyObject *function_repr(PyObject *self) {
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    return PyUnicode_FromFormat("<function %U at %p>", fo->qualname, self);
}

int function_traverse(PyObject *self, visitproc visit, void *arg) {
    // defining_class lives in the C++ data, so it is visited by hand.
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    Py_VISIT(fo->name);
    Py_VISIT(fo->qualname);
    Py_VISIT(fo->module);
    Py_VISIT(fo->doc);
    Py_VISIT(fo->dict);
    Py_VISIT(fo->globals);
    Py_VISIT(fo->signature);
    Py_VISIT(fo->annotations);
    if (fo->data && fo->data->defining_class) Py_VISIT(fo->data->defining_class.ptr());
    return 0;
}

int function_clear(PyObject *self) {
    // Only fields that can hold cycles are dropped here; names, module, doc and globals stay until
    // dealloc.
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    Py_CLEAR(fo->dict);
    Py_CLEAR(fo->signature);
    Py_CLEAR(fo->annotations);
    if (fo->data) fo->data->defining_class = py::object();
    return 0;
}

void function_dealloc(PyObject *self) {
    auto *fo = reinterpret_cast<FunctionObject *>(self);
    // Untracking comes first so the collector never sees a half-freed object; weak references are
    // cleared before any field goes.
    PyObject_GC_UnTrack(self);
    if (fo->weakreflist) PyObject_ClearWeakRefs(self);
    function_clear(self);
    Py_CLEAR(fo->name);
    Py_CLEAR(fo->qualname);
    Py_CLEAR(fo->module);
    Py_CLEAR(fo->doc);
    Py_CLEAR(fo->globals);
    delete fo->data;
    fo->data = nullptr;
    PyObject_GC_Del(self);
}

PyTypeObject *function_type() {
    // Built once, on first call, as a static type; the reference count of 1 keeps it from ever
    // being freed.
    static PyTypeObject type = [] {
        PyTypeObject t{};
        Py_SET_REFCNT(&t, 1);
        t.tp_name = "quarvel_libs.function";
        t.tp_basicsize = sizeof(FunctionObject);
        t.tp_flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC | Py_TPFLAGS_HAVE_VECTORCALL |
                     Py_TPFLAGS_METHOD_DESCRIPTOR;
        t.tp_vectorcall_offset = offsetof(FunctionObject, vectorcall);
        t.tp_call = PyVectorcall_Call;
        t.tp_descr_get = function_descr_get;
        t.tp_repr = function_repr;
        t.tp_dealloc = function_dealloc;
        t.tp_traverse = function_traverse;
        t.tp_clear = function_clear;
        t.tp_getset = function_getset;
        t.tp_members = function_members;
        t.tp_methods = function_methods;
        t.tp_dictoffset = offsetof(FunctionObject, dict);
        t.tp_weaklistoffset = offsetof(FunctionObject, weakreflist);
        t.tp_getattro = PyObject_GenericGetAttr;
        t.tp_setattro = PyObject_GenericSetAttr;
        if (PyType_Ready(&t) < 0) throw py::error_already_set();
        return t;
    }();
    return &type;
}

}}  // namespace

py::object make_function(FunctionSpec spec) {
    using namespace QV_FILE_NS;
    auto data = std::make_unique<FunctionData>();
    data->params = std::move(spec.params);
    data->impl = std::move(spec.impl);
    data->return_annotation = std::move(spec.return_annotation);
    // Checks the order Python enforces: a positional parameter after *args or a keyword-only one,
    // or a non-default positional after a defaulted one, throws logic_error, and the unique_ptr
    // frees the data.
    bool seen_default = false, after_star = false;
    for (size_t i = 0; i < data->params.size(); ++i) {
        const Param &p = data->params[i];
        // Interned names let function_vectorcall match most keywords by pointer.
        data->names.push_back(py::reinterpret_steal<py::object>(PyUnicode_InternFromString(p.name.c_str())));
        switch (p.kind) {
            case Kind::PositionalOrKeyword:
                if (after_star) throw std::logic_error("positional parameter after * in " + spec.name);
                ++data->n_positional;
                if (p.has_default()) {
                    seen_default = true;
                    ++data->n_pos_defaults;
                } else if (seen_default) {
                    throw std::logic_error("non-default parameter follows default in " + spec.name);
                }
                break;
            case Kind::VarPositional:
                data->varargs = static_cast<int>(i);
                after_star = true;
                break;
            case Kind::KeywordOnly:
                data->kwonly.push_back(i);
                after_star = true;
                break;
            case Kind::VarKeyword:
                data->varkw = static_cast<int>(i);
                break;
        }
    }

    PyTypeObject *type = function_type();
    auto *fo = PyObject_GC_New(FunctionObject, type);
    if (!fo) throw py::error_already_set();
    fo->vectorcall = function_vectorcall;
    fo->name = PyUnicode_FromString(spec.name.c_str());
    // An empty qualname falls back to name, and an empty doc becomes None.
    fo->qualname = PyUnicode_FromString((spec.qualname.empty() ? spec.name : spec.qualname).c_str());
    fo->module = PyUnicode_FromString(spec.module.c_str());
    if (spec.doc.empty()) {
        Py_INCREF(Py_None);
        fo->doc = Py_None;
    } else {
        fo->doc = PyUnicode_FromString(spec.doc.c_str());
    }
    fo->dict = nullptr;
    // The spec's globals are taken over, or a new empty dict is used.
    fo->globals = spec.globals ? spec.globals.release().ptr() : PyDict_New();
    fo->signature = nullptr;
    fo->annotations = nullptr;
    fo->weakreflist = nullptr;
    // Ownership of the data passes to the object here, after the last throwing step but the
    // allocation.
    fo->data = data.release();
    PyObject_GC_Track(reinterpret_cast<PyObject *>(fo));
    py::object result = py::reinterpret_steal<py::object>(reinterpret_cast<PyObject *>(fo));
    // The flag is set through generic setattr, so it lands in the instance dict.
    if (spec.abstract) result.attr("__isabstractmethod__") = py::bool_(true);
    return result;
}

// True only for this exact type.
bool is_function(py::handle h) { using namespace QV_FILE_NS; return Py_TYPE(h.ptr()) == function_type(); }

void set_return_annotation(py::handle fn, py::object annotation) {
    using namespace QV_FILE_NS;
    // Non-functions are ignored. Both caches are dropped so the next reads include the new
    // annotation.
    if (!is_function(fn)) return;
    auto *fo = reinterpret_cast<FunctionObject *>(fn.ptr());
    fo->data->return_annotation = std::move(annotation);
    Py_CLEAR(fo->signature);
    Py_CLEAR(fo->annotations);
}

void set_defining_class(py::handle fn, py::handle cls) {
    using namespace QV_FILE_NS;
    if (!is_function(fn)) return;
    reinterpret_cast<FunctionObject *>(fn.ptr())->data->defining_class = py::reinterpret_borrow<py::object>(cls);
}

// ---- Call ------------------------------------------------------------------

py::handle Call::arg(const char *name) const {
    // Linear search by name. After binding, every slot holds a value, so the handle is never null
    // for a known name.
    for (size_t i = 0; i < fn_.params.size(); ++i)
        if (fn_.params[i].name == name) return slots_[i];
    throw std::logic_error(std::string("no parameter named ") + name);
}

py::object Call::g(const char *name) const {
    // Globals are searched before builtins; a name found in neither raises NameError.
    PyObject *v = PyDict_GetItemString(globals_, name);
    if (!v) {
        PyObject *builtins = PyEval_GetBuiltins();
        if (builtins) v = PyDict_GetItemString(builtins, name);
    }
    if (!v) {
        PyErr_Format(PyExc_NameError, "name '%s' is not defined", name);
        throw py::error_already_set();
    }
    return py::reinterpret_borrow<py::object>(v);
}

py::handle Call::defining_class() const {
    return fn_.defining_class ? py::handle(fn_.defining_class) : py::handle(Py_None);
}

py::object Call::super_attr(const char *name) const {
    py::object super = builtin("super");
    // Works like super() inside a method; without set_defining_class the first argument is None,
    // which super rejects.
    return super(defining_class(), self()).attr(name);
}

bool Call::asserts_enabled() {
    // sys.flags.optimize, read at each call as the interpreter does not change it
    // but an embedding application may start optimised.
    py::object flags = qv::import_module("sys").attr("flags");
    // True when optimize is 0, that is when asserts were not turned off.
    return py::cast<int>(flags.attr("optimize")) == 0;
}

}  // namespace qv
