#include "ownpasses.hpp"

// Factories defined beside their passes (KRAV_REGISTERED_FCN_TRANSFORM in the pass's source file).
boost::shared_ptr<CG::driver::Transform> krav_create_transform_LocalDeadCodeElimination(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_MatrixUpperBounds(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_RemoveCheckNodes(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopClassification(CG::driver::WrappedConfig*);
boost::shared_ptr<CG::driver::Transform> krav_create_transform_ParallelLoopDependence(CG::driver::WrappedConfig*);

namespace kravopt {

const std::vector<OwnPass>& ownPasses() {
    static const std::vector<OwnPass> list = {
        {"LocalDeadCodeElimination", false, &krav_create_transform_LocalDeadCodeElimination},
        {"MatrixUpperBounds", true, &krav_create_transform_MatrixUpperBounds},
        // Removes every check node and every call of a check or error function, in every function.
        {"RemoveCheckNodes", false, &krav_create_transform_RemoveCheckNodes},
        {"ParallelLoopClassification", false, &krav_create_transform_ParallelLoopClassification},
        {"ParallelLoopDependence", false, &krav_create_transform_ParallelLoopDependence},
    };
    return list;
}

bool addPass(CG::driver::Driver& aDriver, const std::string& aName) {
    if (aDriver.addFcnTransform(aName.c_str(), nullptr) || aDriver.addScopeTransform(aName.c_str(), nullptr))
        return true;
    for (const OwnPass& p : ownPasses())
        if (aName == p.fName) {
            aDriver.add(p.fFactory(nullptr));
            return true;
        }
    return false;
}

std::vector<std::string> passListing() {
    std::vector<std::string> lines;
    for (const std::string& n : CG::driver::Driver::fcnTransformNames())
        lines.push_back("fcn " + n);
    for (const std::string& n : CG::driver::Driver::scopeTransformNames())
        lines.push_back("scope " + n);
    for (const OwnPass& p : ownPasses())
        lines.push_back(std::string("krav-opt ") + (p.fIsScope ? "scope " : "fcn ") + p.fName);
    return lines;
}

} // namespace kravopt
