#pragma once
// CG::driver::Driver: runs passes that a host names by string.
//
// The host adds passes one after another (by name with an optional configuration handle, or as ready
// transform objects) and executes the list over a function or a scope under a service; the list stays
// until flush(), so it can run over many targets. Names are looked up exactly (case and blanks matter) in
// two process-wide registries, one of function passes and one of scope passes, each filled from the
// library's table of transform names on the first request of its kind. An unknown name makes the adding
// operation return false and adds nothing; closeTransformNames() tells a tool what was probably meant.

#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/unordered_map.hpp>

#include "krav_xform/driver/config.hpp"
#include "krav_xform/driver/transform.hpp"

namespace CG::driver {

// Builds a registered pass, wrapped as a driver transform, from an optional configuration handle.
using TransformFactory = boost::shared_ptr<Transform> (*)(WrappedConfig* aConfig);
using TransformRegistry = boost::unordered_map<std::string, TransformFactory>;

// A registered name that resembles a requested one.
struct TransformNameMatch {
    std::string name;
    bool isScopeTransform = false;
    bool operator==(const TransformNameMatch&) const = default;
};

class Driver {
  public:
    Driver();
    Driver(const Driver& aOther);
    Driver& operator=(const Driver& aOther);
    virtual ~Driver();

    // Adds the pass registered under aName, built with aConfig (null for none; only borrowed for the
    // call). False when the name is not registered for this kind; the list is then unchanged.
    virtual bool addFcnTransform(const char* aName, WrappedConfig* aConfig);
    virtual bool addScopeTransform(const char* aName, WrappedConfig* aConfig);

    // Appends any driver transform and takes it over (aTransform is left empty); it must not be empty.
    void add(boost::shared_ptr<Transform>&& aTransform);
    // Runs every listed transform over aTarget under aService, in the order added, each over the whole
    // target before the next starts.
    void execute(Transformable& aTarget, const Service& aService);
    void flush();

    const std::vector<boost::shared_ptr<Transform>>& transforms() const { return fTransforms; }

    // The registered names of one kind, sorted (fills that registry if needed).
    static std::vector<std::string> fcnTransformNames();
    static std::vector<std::string> scopeTransformNames();
    // Registered names of both kinds that resemble aName: the same but for letter case or surrounding
    // blanks, a few letters apart, or one the beginning of the other. Closest first, at most aMax.
    static std::vector<TransformNameMatch> closeTransformNames(const char* aName, std::size_t aMax = 5);

  protected:
    // Registers a pass of the host's under aName, after the library's table; a name that is already
    // registered keeps its factory (the answer is then false). Entries are never removed.
    static bool registerFcnTransform(const char* aName, TransformFactory aFactory);
    static bool registerScopeTransform(const char* aName, TransformFactory aFactory);
    // Whether a registry has been filled from the table yet.
    static bool isFcnRegistryFilled() { return fcnMapFilled; }
    static bool isScopeRegistryFilled() { return scopeMapFilled; }

  private:
    bool findTransform(const char* aName, TransformRegistry& aMap, WrappedConfig* aConfig);
    static TransformRegistry& filledFcnMap();
    static TransformRegistry& filledScopeMap();

    static TransformRegistry fcnMap;
    static TransformRegistry scopeMap;
    static bool fcnMapFilled;
    static bool scopeMapFilled;

    std::vector<boost::shared_ptr<Transform>> fTransforms;
};

} // namespace CG::driver
