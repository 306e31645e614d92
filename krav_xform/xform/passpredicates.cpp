// The default answers of the pass layer's predicates and their shared objects (see passpredicates.hpp).
#include "krav_xform/xform/passpredicates.hpp"

#include <cstring>

#include "voxr/base/mempool.hpp"

#include "voxr/cfg/node.hpp"
#include "voxr/type/type.hpp"

namespace CG::transform {

namespace {
// Made at load, before any code can ask for them (constant initialization has no order to get wrong).
constinit const BitfieldPredicate sBitfieldDefault;
constinit const NeedsBitOpsLowered sBitOpsDefault;
constinit const RemovingFunctionCheckNodePredicate sFunctionCheckNodeDefault;
} // namespace

bool BitfieldPredicate::isBitfield(Var*) const {
    return false;
}

Type* BitfieldPredicate::bitfieldImplType() const {
    return nullptr;
}

BitfieldPredicate::~BitfieldPredicate() = default;

const BitfieldPredicate& BitfieldPredicate::shared() {
    return sBitfieldDefault;
}

bool NeedsBitOpsLowered::hasBitOps(Fcn*) const {
    return true;
}

NeedsBitOpsLowered::~NeedsBitOpsLowered() = default;

const NeedsBitOpsLowered& NeedsBitOpsLowered::shared() {
    return sBitOpsDefault;
}

bool EliminateConditionalsPredicate::shouldEliminate(const ConditionalExpr*) const {
    return true;
}

EliminateConditionalsPredicate::~EliminateConditionalsPredicate() = default;

EliminateConditionalsPredicate& EliminateConditionalsPredicate::instance() {
    static EliminateConditionalsPredicate sInstance;
    return sInstance;
}

bool CacheGlobalRefsPredicate::isVarViableCandidate(const Var*) const {
    return true;
}

CacheGlobalRefsPredicate::~CacheGlobalRefsPredicate() = default;

bool RemovingFunctionCheckNodePredicate::isFunctionCheckNodeToBeRemoved(Fcn*) const {
    return true;
}

RemovingFunctionCheckNodePredicate::~RemovingFunctionCheckNodePredicate() = default;

const RemovingFunctionCheckNodePredicate& RemovingFunctionCheckNodePredicate::shared() {
    return sFunctionCheckNodeDefault;
}

bool SplitAndOrExprsForInliningPredicate::needsTransforming(Node* aNode) const {
    if (!LogicalOrExpr::isa(aNode) && !LogicalAndExpr::isa(aNode) && !ConditionalExpr::isa(aNode))
        return false;
    // The walk over the operands last: the type test is cheap.
    return ScalarType::isa(aNode->type()) && aNode->hasSideEffects();
}

SplitAndOrExprsForInliningPredicate::~SplitAndOrExprsForInliningPredicate() = default;

const SplitAndOrExprsForInliningPredicate& SplitAndOrExprsForInliningPredicate::shared() {
    static const SplitAndOrExprsForInliningPredicate sShared;
    return sShared;
}

std::uint64_t ExecTimeProfilingPredicate::getSectionId(bool& aIsSection, AbstractCallExpr*, MemPool*) const {
    aIsSection = true;
    return 9;
}

namespace {
// A copy of aText in aPool; without a pool the text itself (which the caller only reads).
char* poolString(const char* aText, MemPool* aPool) {
    if (!aPool)
        return const_cast<char*>(aText);
    const std::size_t n = std::strlen(aText) + 1;
    char* copy = static_cast<char*>(mempool_alloc_fast(aPool, n));
    std::memcpy(copy, aText, n);
    return copy;
}
} // namespace

void ExecTimeProfilingPredicate::setProfFcnNames(char** aStartName, char** aEndName, MemPool* aPool) const {
    if (aStartName)
        *aStartName = poolString("PROFILE_START_vosk_prof", aPool);
    if (aEndName)
        *aEndName = poolString("PROFILE_END_vosk_prof", aPool);
}

ExecTimeProfilingPredicate::~ExecTimeProfilingPredicate() = default;

const ExecTimeProfilingPredicate& ExecTimeProfilingPredicate::shared() {
    static const ExecTimeProfilingPredicate sShared;
    return sShared;
}

} // namespace CG::transform
