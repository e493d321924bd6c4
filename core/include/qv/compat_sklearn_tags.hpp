// A truthful __sklearn_tags__ for classes whose bases list BaseEstimator
// before TransformerMixin. scikit-learn (1.6 and later) reads an estimator's
// kind and accepted input from these tags, and BaseEstimator's method, first
// in such a class's MRO, never reaches the mixin's: without this shim the
// class is not seen as a transformer at all.
// Can go when scikit-learn's BaseEstimator tags chain to the mixins that
// follow it (not the case up to 1.9).
// drop-when: never
#pragma once

#include <string>
#include <vector>

#include "qv/function.hpp"

namespace qv::compat {

// What a class accepts and how it behaves, in scikit-learn's own words.
// Every setting starts at scikit-learn's default for a transformer.
class SklearnTags {
public:
    SklearnTags &transformer(bool on = true) { return set(transformer_, on); }
    SklearnTags &allow_nan(bool on = true) { return set(allow_nan_, on); }
    SklearnTags &sparse(bool on = true) { return set(sparse_, on); }
    // Object arrays holding texts.
    SklearnTags &string(bool on = true) { return set(string_, on); }
    SklearnTags &categorical(bool on = true) { return set(categorical_, on); }
    SklearnTags &requires_fit(bool on = true) { return set(requires_fit_, on); }
    SklearnTags &requires_y(bool on = true) { return set(requires_y_, on); }
    // Element types whose arrays come back with the same type ([] for none).
    SklearnTags &preserves_dtype(std::vector<std::string> dtypes) {
        preserves_dtype_ = std::move(dtypes);
        return *this;
    }

private:
    friend Impl sklearn_tags(SklearnTags tags);

    SklearnTags &set(bool &field, bool on) {
        field = on;
        return *this;
    }

    bool transformer_ = true;
    bool allow_nan_ = false;
    bool sparse_ = false;
    bool string_ = false;
    bool categorical_ = false;
    bool requires_fit_ = true;
    bool requires_y_ = false;
    std::vector<std::string> preserves_dtype_ = {"float64"};
};

// The method body, for a class builder:
//   .method("__sklearn_tags__", {"self"}, qv::compat::sklearn_tags(SklearnTags().allow_nan()))
// It starts from the tags of the next class in the MRO (BaseEstimator's) and
// states the settings above on them.
Impl sklearn_tags(SklearnTags tags);

// Body of a `_get_param_names` class method, for a class whose constructor
// also takes arguments it keeps aside (*args, **kwargs): scikit-learn's
// get_params, clone and repr then see exactly `names`, where they would
// otherwise refuse the varargs. scikit-learn reads parameter names through
// this class method in every release up to 1.9.
//   .classmethod("_get_param_names", {"cls"}, qv::compat::sklearn_param_names({"axis", "func1d"}))
Impl sklearn_param_names(std::vector<std::string> names);

}  // namespace qv::compat
