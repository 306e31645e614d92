#include <gtest/gtest.h>

#include "krav_xform/driver/registration.hpp"
#include "passfixture.hpp"
#include "voxr/base/assert.hpp"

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

} // namespace
