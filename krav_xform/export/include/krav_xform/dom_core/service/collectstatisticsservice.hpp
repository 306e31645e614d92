#pragma once
// CG::CollectStatisticsService: after each scope transform, describes every expression node of the
// scope's functions by its shape (CG::Datum: operator, output type, operand count, operand types and
// kinds), counts each distinct shape, and rewrites the current test point's log file with all counts
// so far under the transform's name. Counts accumulate over the life of the service.

#include <map>
#include <string>

#include "krav_xform/dom_core/service/service.hpp"

namespace CG {

class Node;
class Type;

class Datum {
  public:
    explicit Datum(const Node& aNode);
    explicit Datum(std::string aText) : fString(std::move(aText)) {}
    Datum(const Datum&) = default;
    Datum& operator=(const Datum&) = default;

    std::string toString() const { return fString; }
    const std::string& text() const { return fString; }
    bool operator<(const Datum& aOther) const { return fString < aOther.fString; }

    // The kind name of a type, then "|" and its base's, down through pointers and matrices.
    static std::string typeText(const Type* aType);
    // Appends the shape text of aNode to aOut.
    static void appendShape(const Node& aNode, std::string& aOut);
    // The name of a type-kind code ("INVALID" for a code without one).
    static const char* kindName(int aCode);

  private:
    std::string fString;
};

// Shapes compare with their texts too, so a text is looked up without making a datum.
struct DatumLess {
    using is_transparent = void;
    bool operator()(const Datum& aLeft, const Datum& aRight) const { return aLeft.text() < aRight.text(); }
    bool operator()(const Datum& aLeft, const std::string& aRight) const { return aLeft.text() < aRight; }
    bool operator()(const std::string& aLeft, const Datum& aRight) const { return aLeft < aRight.text(); }
};

class CollectStatisticsService : public Service {
  public:
    CollectStatisticsService() = default;
    CollectStatisticsService(const CollectStatisticsService&) = default;
    CollectStatisticsService& operator=(const CollectStatisticsService&) = default;
    ~CollectStatisticsService() override;

    unsigned long long datumCount() const { return fDatumCounts.size(); }
    const std::map<Datum, int, DatumLess>& counts() const { return fDatumCounts; }
    // Rewrites aFile: aHeader, then "<count>, <shape>" per shape in order.
    void writeAsText(const std::string& aFile, const std::string& aHeader) const;

    void prepass(const Fcn*, const FcnTransform*) const override {}
    void postpass(const Fcn*, const FcnTransform*) const override {}
    void prepass(const Scope*, const ScopeTransform*) const override {}
    void postpass(const Scope* aScope, const ScopeTransform* aTransform) const override;

  private:
    mutable std::map<Datum, int, DatumLess> fDatumCounts;
};

} // namespace CG
