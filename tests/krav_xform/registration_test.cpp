#include <gtest/gtest.h>

#include "krav_xform/driver/registration.hpp"
#include "passfixture.hpp"
#include "voxr/base/assert.hpp"

#include <set>
#include <string>

// What a pass's source file writes to be offered by name: its class in CG::transform and the one macro
// line that defines the factory the table names.
namespace CG::transform {
class RegistrationProbe : public CG::FcnTransform {
  public:
    std::string name() const override { return "RegistrationProbe"; }

  protected:
    void processFcn(CG::Fcn*) const override {}
};
class ScopeRegistrationProbe : public CG::ScopeTransform {
  public:
    std::string name() const override { return "ScopeRegistrationProbe"; }
    ScopeRegistrationProbe& operator=(const ScopeRegistrationProbe&) = delete;
    ScopeRegistrationProbe(const ScopeRegistrationProbe&) = default;
    ScopeRegistrationProbe() = default;

  protected:
    void processScope(CG::Scope*) const override {}
};
} // namespace CG::transform

KRAV_REGISTERED_FCN_TRANSFORM(RegistrationProbe)
KRAV_REGISTERED_SCOPE_TRANSFORM(ScopeRegistrationProbe)

namespace {

TEST(Registration, MacroDefinesTheFactoryOfTheWrappedPass) {
    boost::shared_ptr<CG::driver::Transform> fcn = krav_create_transform_RegistrationProbe(nullptr);
    ASSERT_TRUE(fcn);
    EXPECT_EQ(fcn->getTransformKind(), CG::driver::Transform::FcnKind);
    EXPECT_NE(dynamic_cast<CG::transform::RegistrationProbe*>(fcn.get()), nullptr);
    EXPECT_STREQ(CG::driver::GetFcnType<CG::transform::RegistrationProbe>::transformName,
                 "KRAV.RegistrationProbe");

    boost::shared_ptr<CG::driver::Transform> scope = krav_create_transform_ScopeRegistrationProbe(nullptr);
    ASSERT_TRUE(scope);
    EXPECT_EQ(scope->getTransformKind(), CG::driver::Transform::ScopeKind);

    // Two requests, two wrappers with a pass each.
    EXPECT_NE(krav_create_transform_RegistrationProbe(nullptr).get(), fcn.get());
}

TEST(Registration, ANameKeepsItsFirstFactory) {
    CG::driver::TransformRegistry map;
    using Fcn = CG::driver::KRAVFcnTransform<CG::transform::RegistrationProbe>;
    using Scope = CG::driver::KRAVScopeTransform<CG::transform::ScopeRegistrationProbe>;
    EXPECT_TRUE(CG::driver::registerTransform<Fcn>(map, "Probe"));
    EXPECT_FALSE(CG::driver::registerTransform<Scope>(map, "Probe"));
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("Probe")(nullptr)->getTransformKind(), CG::driver::Transform::FcnKind);
}

// Every name of the library's table is found in its own registry and only there.
TEST(Registration, TableNamesAreFoundInTheirOwnRegistryOnly) {
    CG::AssertionRecorder recorder;
    CG::driver::Driver driver;
#define KRAV_FCN_TRANSFORM(Name)                                                                             \
    EXPECT_TRUE(driver.addFcnTransform(#Name, nullptr)) << #Name;                                            \
    EXPECT_FALSE(driver.addScopeTransform(#Name, nullptr)) << #Name;
#define KRAV_SCOPE_TRANSFORM(Name)                                                                           \
    EXPECT_TRUE(driver.addScopeTransform(#Name, nullptr)) << #Name;                                          \
    EXPECT_FALSE(driver.addFcnTransform(#Name, nullptr)) << #Name;
#include "../../krav_xform/driver/transforms.def"
    EXPECT_TRUE(recorder.empty());
}

// The vocabulary of named passes: a driver name outside it is refused, whatever pass has it.
const std::set<std::string> kFcnVocabulary = {
        "CCastElimination", "CTargetCastInsertion", "CastRemovalOptimization", "ComplexHomogenize",
        "ConstantDevectorize", "ConstantFold", "Convert2If", "ConvertCyclicUnstructuredRegions",
        "ConvertDesignRangeCheck", "ConvertIfToConditional", "ConvertIfTreesToAndOrExpressions",
        "ConvertIfTreesToSwitchStatements", "ConvertIfWithIdenticalBranches",
        "ConvertIfWithIdenticalCondition", "ConvertIfWithDrevantPattern", "ConvertInvertedLoops",
        "ConvertNestedIf", "ConvertUnstructuredRegions", "CopyPropagation", "CppConstCastInsert",
        "PylMoveOutToIn", "DeadCodeElimination", "ElimAggregateConst", "EliminateConditionals",
        "EliminateSimpleIfs", "ExecTimeProfiling", "ForHoistInvariant", "GotoElimination", "HoistCallExpr",
        "InsertMisraTags", "LoopFusion", "LowerFor", "Matrix2vec", "MoveOutputToReturnForFcn",
        "NegateIfWithEmptyTrueBranch", "PeepholeCore", "PeepholeEngine", "PeepholeFieldCopy",
        "PruneUnusedVarsFcn", "RaiseFor", "RaiseForLoop", "RecognizeMinMax", "RemoveOqAssert", "ScalVcat",
        "Scalarization", "SetOverflowFlagForWj", "ShrinkTypes", "SingleDefSingleUseBackFolding",
        "StrengthReduction", "UnfoldMatrixIndices",
};
const std::set<std::string> kScopeVocabulary = {
        "CoreClassicRoundTrip", "BackFolding", "ComplexLowerOps", "ComplexLowerToC", "ComplexLowerTypes",
        "ComplexScopeEz", "ConstantFoldUD", "ConvertAggregateDataCopyToPointerAssignment", "EliminateReshape",
        "EnforceCallByValue", "ExplodeStructureVariables", "LowerStructureVariables",
        "SelectiveExpressionFolding", "InlineTargetFcns", "InsertVirtualAssignments",
        "InterprocDeadCodeElimination", "IntrinsicLowerScopeCore", "IntroduceReshape", "LinalgLowering",
        "LowerBitOpsForC", "LowerBitOpsForHDL", "LowerClassToStruct", "EmptyMatrixLowering", "LowerEnums",
        "LowerIteratorFcns", "LowerMatrixTypesForBackend", "LowerNamesForOO", "MatrixFlattening",
        "MoveOutputToReturn", "MoveOutputsToInputs", "NormalizeLoops", "PruneDuplicateComments",
        "PruneUnusedTypes", "PruneUnusedConsts", "PruneUnusedNamedConsts", "PruneUnusedVarsScope",
        "PruneZeroComplexityRegionsCore", "RaiseEnums", "RaiseStructToClass", "ReadAfterWritePeephole",
        "RemoveInferredConsts", "RemoveJrkInt", "RemoveVirtualAssignments", "ReplaceNilWithNull",
        "ScalarKernelInlining", "ScalarReplacement", "ScalarReplacementLegacy", "SizePeephole",
        "SplitAndOrExprsForInlining", "StripLhsWithMatrixFunctions", "TargetDataAlignment",
};

TEST(Registration, TheTableHoldsOnlyNamesOfTheVocabulary) {
#define KRAV_FCN_TRANSFORM(Name) EXPECT_EQ(kFcnVocabulary.count(#Name), 1u) << #Name;
#define KRAV_SCOPE_TRANSFORM(Name) EXPECT_EQ(kScopeVocabulary.count(#Name), 1u) << #Name;
#include "../../krav_xform/driver/transforms.def"
    CG::driver::Driver driver;
    for (const char* outside : {"LocalDeadCodeElimination", "GlobalsToLocals", "ExpressionFolding", "ShrinkCfg"}) {
        EXPECT_FALSE(driver.addFcnTransform(outside, nullptr)) << outside;
        EXPECT_FALSE(driver.addScopeTransform(outside, nullptr)) << outside;
    }
    EXPECT_TRUE(driver.transforms().empty());
}

} // namespace
