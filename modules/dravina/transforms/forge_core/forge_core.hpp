// quarvel_libs.dravina.transforms.forge_core: the feature-engineering engine.
// Each class is built by its own builder, called by the load sequence in
// module.cpp in the order the module binds its names.
//
// Module aliases bound at load: `funcs` (forge_funcs) and `checks`
// (column_checks); look functions up through them at call time.
#pragma once

#include "qv/qv.hpp"

namespace forge_core {
namespace py = pybind11;
using qv::Call;

void build_resolve_basic_datatypes(qv::Module &mod);

void build_AbstractCandidatesSpaceDescriptor(qv::Module &mod);
void build_SingletonCandidateSpaceDescriptor(qv::Module &mod);
void build_CandidatesSpaceDescriptor(qv::Module &mod);
void build_MakeDFReady(qv::Module &mod);
void build_FS1(qv::Module &mod);
void build_FS2(qv::Module &mod);
void build_FS3(qv::Module &mod);
void build_Tproxy(qv::Module &mod);
void build_FrameKit(qv::Module &mod);
void build_TNoOp(qv::Module &mod);
void build_TA1(qv::Module &mod);
void build_TA2(qv::Module &mod);
void build_NSFA(qv::Module &mod);
void build_TGen(qv::Module &mod);
void build_TB1(qv::Module &mod);
void build_TB2(qv::Module &mod);
void build_TAM(qv::Module &mod);
void build_DropTransform(qv::Module &mod);
void build_TransformBase(qv::Module &mod);
void build_PreprocessDF(qv::Module &mod);

}  // namespace forge_core
