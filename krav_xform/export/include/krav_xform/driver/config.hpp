#pragma once
// What a host hands along with a pass it names to the driver.
//
// Config is the host's configuration of one pass; transformName() names that pass as "KRAV." followed by
// its class name. The driver only checks that name against the pass it builds (the wrappers do); it
// never hands the configuration to the pass. WrappedConfig is the shared handle a configuration travels
// in. Environment is an interface for hosts that the library exports and never calls.

#include <string>

#include <boost/shared_ptr.hpp>

namespace CG::driver {

class Config {
  public:
    Config() = default;
    Config(const Config&) = default;
    Config& operator=(const Config&) = default;
    virtual ~Config();
    virtual std::string transformName() const = 0;
    // For the host's own use; the library calls neither.
    virtual std::string description() const = 0;
    virtual bool isDefault() const = 0;
};

struct WrappedConfig {
    // Shares aConfig.
    explicit WrappedConfig(boost::shared_ptr<Config>& aConfig) : wrappedPtr(aConfig) {}
    // Takes aConfig over (null gives an empty handle); it is deleted with the last handle sharing it.
    explicit WrappedConfig(Config* aConfig) : wrappedPtr(aConfig) {}

    boost::shared_ptr<Config> wrappedPtr;
};

class Environment {
  public:
    Environment() = default;
    Environment(const Environment&) = default;
    Environment& operator=(const Environment&) = default;
    virtual ~Environment();
    // For the host's own use; the library calls none of them.
    virtual std::string name() const = 0;
    virtual std::string outputDirectory() const = 0;
    virtual bool isVerbose() const = 0;
    virtual void report(const std::string& aMessage) const = 0;
};

} // namespace CG::driver
