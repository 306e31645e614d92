// The transform log: counters reported while reporting is on add up per key, none while it is off, each
// transform starts with an empty table, and the table is written in key order.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "krav_xform/dom_core/service/transformlogservice.hpp"
#include "krav_xform/xform/transform.hpp"

namespace {

using namespace CG;

struct Named : FcnTransform {
    std::string name() const override { return "Named"; }
    void processFcn(Fcn*) const override {}
};

TEST(TransformLog, CountersPerKeyWhileOn) {
    TransformLogService::clearTable();
    TransformLogService::enable(false);
    TransformLogService::log("Number of Candidates", 3);
    EXPECT_TRUE(TransformLogService::table().empty());

    TransformLogService::enable(true);
    TransformLogService::log("Number of Candidates", 3);
    TransformLogService::log("Number of Candidates", 4);
    TransformLogService::log("cannot", 0);
    TransformLogService::log("Aliased Candidates", 1);
    ASSERT_EQ(TransformLogService::table().size(), 3u);
    EXPECT_EQ(TransformLogService::table().at("Number of Candidates"), 7u);
    EXPECT_EQ(TransformLogService::table().at("cannot"), 0u);

    TransformLogService service;
    service.setEnable(false);
    service.setRequestedBefore(false);
    service.setRequestedAfter(false);
    EXPECT_FALSE(TransformLogService::isEnabled());
    Named t;
    std::ostringstream out;
    service.toStream(&t, out);
    const std::string text = out.str();
    EXPECT_NE(text.find("\n# Named\n- Aliased Candidates: 1\n- Number of Candidates: 7\n- cannot: 0\n\n"),
              std::string::npos)
        << text;
    service.prepass(static_cast<const Fcn*>(nullptr), &t);
    EXPECT_TRUE(TransformLogService::table().empty());
}

} // namespace
