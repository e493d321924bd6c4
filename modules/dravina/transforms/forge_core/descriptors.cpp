// Candidate spaces: the tuples of distinct columns a transform may take,
// counted and decoded by position without listing them.
#include "forge_core.hpp"

namespace forge_core {
namespace {

py::object not_implemented(Call &) { return py::none(); }

}  // namespace

void build_AbstractCandidatesSpaceDescriptor(qv::Module &mod) {
    mod.cls("AbstractCandidatesSpaceDescriptor", {mod.get("ABC")})
        .abstract_method("get_size", {"self"}, not_implemented)
        .abstract_method("get_candidate", {"self", "index"}, not_implemented)
        .finish();
}

void build_SingletonCandidateSpaceDescriptor(qv::Module &mod) {
    mod.cls("SingletonCandidateSpaceDescriptor", {mod.get("AbstractCandidatesSpaceDescriptor")}).finish();
}

void build_CandidatesSpaceDescriptor(qv::Module &mod) {
    mod.cls("CandidatesSpaceDescriptor", {mod.get("AbstractCandidatesSpaceDescriptor")}).finish();
}

}  // namespace forge_core
