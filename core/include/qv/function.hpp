// Callable type for functions and methods written in C++.
//
// pybind11's cpp_function cannot serve as __init__ of a plain Python class, and
// scikit-learn reads parameters from signatures, so every function and method
// of the package is an instance of this type: Python's binding rules and
// error texts, a real inspect.Signature, descriptor binding like a Python
// function, pickling by reference and vectorcall.
#pragma once

#include "qv/py.hpp"

#include <functional>
#include <string>
#include <vector>

namespace qv {
namespace py = pybind11;

enum class Kind { PositionalOrKeyword, VarPositional, KeywordOnly, VarKeyword };

struct Param {
    std::string name;
    Kind kind = Kind::PositionalOrKeyword;
    py::object default_value;  // empty handle: required
    py::object annotation;     // empty handle: none

    Param(const char *n) : name(n) {}  // NOLINT: implicit on purpose, {"self", "X"}
    Param(std::string n) : name(std::move(n)) {}
    Param(std::string n, py::object def) : name(std::move(n)), default_value(std::move(def)) {}

    bool has_default() const { return static_cast<bool>(default_value); }
    Param &annotate(py::object a) {
        annotation = std::move(a);
        return *this;
    }
};

// Parameter constructors: arg("X"), arg("y", py::none()), star("args"),
// kwonly("n", py::int_(1)), starstar("kwargs").
inline Param arg(std::string name) { return Param(std::move(name)); }
inline Param arg(std::string name, py::object def) { return Param(std::move(name), std::move(def)); }
inline Param star(std::string name) {
    Param p(std::move(name));
    p.kind = Kind::VarPositional;
    return p;
}
inline Param kwonly(std::string name) {
    Param p(std::move(name));
    p.kind = Kind::KeywordOnly;
    return p;
}
inline Param kwonly(std::string name, py::object def) {
    Param p(std::move(name), std::move(def));
    p.kind = Kind::KeywordOnly;
    return p;
}
inline Param starstar(std::string name) {
    Param p(std::move(name));
    p.kind = Kind::VarKeyword;
    return p;
}

using Params = std::vector<Param>;

class Call;
using Impl = std::function<py::object(Call &)>;

struct FunctionData;

// The arguments of one call, bound to the parameter list, plus access to the
// defining module's globals (read at each use, never cached).
class Call {
public:
    Call(const FunctionData &fn, PyObject *const *slots, PyObject *globals, PyObject *callable)
        : fn_(fn), slots_(slots), globals_(globals), callable_(callable) {}

    // Bound argument by position in the parameter list (self is 0 for methods):
    // for the lone X (c[1]) only; read every other argument by name.
    py::handle operator[](size_t i) const { return slots_[i]; }
    py::handle self() const { return slots_[0]; }
    // Bound argument by parameter name (a scan of the short parameter list);
    // a name the list lacks is a programming error (RuntimeError).
    py::handle arg(const char *name) const;

    // A module global (falling back to builtins), looked up now; NameError if absent.
    py::object g(const char *name) const;
    py::dict globals() const { return py::reinterpret_borrow<py::dict>(globals_); }
    py::handle function() const { return callable_; }
    // The class a method was defined on (what super() needs), or None.
    py::handle defining_class() const;
    // super(defining_class, self).<name>
    py::object super_attr(const char *name) const;
    // True when the interpreter is not optimised (assert statements are live).
    static bool asserts_enabled();

private:
    const FunctionData &fn_;
    PyObject *const *slots_;
    PyObject *globals_;
    PyObject *callable_;
};

struct FunctionSpec {
    std::string name;
    std::string qualname;  // defaults to name
    std::string module;
    std::string doc;       // empty: __doc__ is None
    Params params;
    Impl impl;
    py::object globals;    // the module dict
    bool abstract = false;
    py::object return_annotation;  // empty: none
};

// A new function object of the package's callable type.
py::object make_function(FunctionSpec spec);

// True for objects of the package's callable type.
bool is_function(py::handle h);

// Sets the return annotation of a function object of the package's type.
void set_return_annotation(py::handle fn, py::object annotation);

// Records the class a method belongs to (done by the class builder).
void set_defining_class(py::handle fn, py::handle cls);

}  // namespace qv
