/*
 * Keeps an ordered list of transforms and runs it over a function or a scope. Transforms come in
 * by name through a function or a scope registry, or ready made through add. Running the list
 * leaves it in place, so it can be run again until flush empties it. The registries are shared by
 * all drivers and filled on first use. A mistyped name can be matched against the registered ones
 * by edit distance.
 */
#include "krav_xform/driver/driver.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "krav_xform/driver/registry.hpp"
#include "voxr/base/assert.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"

namespace CG::driver {

TransformRegistry Driver::fcnMap;
TransformRegistry Driver::scopeMap;
bool Driver::fcnMapFilled = false;
bool Driver::scopeMapFilled = false;

Driver::Driver() = default;
// A copy has its own list but shares the transform objects in it with the original.
Driver::Driver(const Driver& aOther) = default;
Driver& Driver::operator=(const Driver& aOther) = default;
Driver::~Driver() = default;

// A fill cut short by an exception leaves the flag clear; the next request fills again, and the names
// already in keep their entries.
TransformRegistry& Driver::filledFcnMap() {
    if (!fcnMapFilled) {
        registerFcnTransforms(fcnMap);
        fcnMapFilled = true;
    }
    return fcnMap;
}

TransformRegistry& Driver::filledScopeMap() {
    if (!scopeMapFilled) {
        registerScopeTransforms(scopeMap);
        scopeMapFilled = true;
    }
    return scopeMap;
}

bool Driver::addFcnTransform(const char* aName, WrappedConfig* aConfig) {
    return findTransform(aName, filledFcnMap(), aConfig);
}

bool Driver::addScopeTransform(const char* aName, WrappedConfig* aConfig) {
    return findTransform(aName, filledScopeMap(), aConfig);
}

bool Driver::findTransform(const char* aName, TransformRegistry& aMap, WrappedConfig* aConfig) {
    if (!aName)
        return false;
    // The name is looked up as given, without the folding that closeTransformNames applies.
    auto it = aMap.find(std::string(aName));
    if (it == aMap.end())
        return false;
    boost::shared_ptr<Transform> transform = it->second(aConfig);
    // A factory that yields null is reported and its result kept out of the list. The caller sees
    // the same false as for an unknown name.
    if (transform.get() == nullptr) {
        client_assertion_failed("krav_xform/driver/driver", __LINE__, "transform.get() != nullptr");
        return false;
    }
    fTransforms.push_back(std::move(transform));
    return true;
}

// Takes a null pointer too, unlike findTransform; execute passes over such entries.
void Driver::add(boost::shared_ptr<Transform>&& aTransform) {
    fTransforms.push_back(std::move(aTransform));
}

namespace {
// The target's context, taken before the run: a transform may destroy the function.
CG_Ctx* targetCtx(Transformable& aTarget) {
    // A target without a function or scope, or of neither kind, gives a null context.
    if (auto* f = dynamic_cast<FcnTransformable*>(&aTarget))
        return f->getFcn() ? f->getFcn()->ctx() : nullptr;
    if (auto* s = dynamic_cast<ScopeTransformable*>(&aTarget))
        return s->getScope() ? s->getScope()->ctx() : nullptr;
    return nullptr;
}
} // namespace

// By position: the list is the Driver's, and a transform must not be released while it runs, so each
// entry is held for the length of its run. At the list's end no build follows over the target: what the
// context's pool cache kept past its bound for one goes back (a list that ended with ConstantFoldUD on a
// large function held it idle until the next transform).
void Driver::execute(Transformable& aTarget, const Service& aService) {
    CG_Ctx* ctx = targetCtx(aTarget);
    // The size is read anew each round: a transform appended by a running one still runs in this
    // pass, and a flush from inside one ends the loop.
    for (std::size_t i = 0; i < fTransforms.size(); ++i) {
        boost::shared_ptr<Transform> transform = fTransforms[i];
        if (transform)
            aTarget.accept(*transform, aService);
    }
    cg_ctx_give_back_kept_for_builds(ctx);
}

void Driver::flush() {
    fTransforms.clear();
}

// The registry is filled with the built-in names before the new one goes in, so a built-in name
// cannot be taken over: a duplicate returns false and the earlier factory stays.
bool Driver::registerFcnTransform(const char* aName, TransformFactory aFactory) {
    return aName && aFactory && registerTransform(filledFcnMap(), aName, aFactory);
}

bool Driver::registerScopeTransform(const char* aName, TransformFactory aFactory) {
    return aName && aFactory && registerTransform(filledScopeMap(), aName, aFactory);
}

namespace {

std::vector<std::string> sortedKeys(const TransformRegistry& aMap) {
    std::vector<std::string> names;
    names.reserve(aMap.size());
    for (const auto& entry : aMap)
        names.push_back(entry.first);
    std::sort(names.begin(), names.end());
    return names;
}

// Trims blanks at both ends and lowers the case. The casts to unsigned char are needed because
// isspace and tolower are undefined for negative char values.
std::string folded(std::string_view aText) {
    const auto isBlank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!aText.empty() && isBlank(aText.front()))
        aText.remove_prefix(1);
    while (!aText.empty() && isBlank(aText.back()))
        aText.remove_suffix(1);
    std::string out(aText);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Counts the insertions, deletions and substitutions between two strings with a single row of the
// usual table. From "ab" to "b" the row starts as 0 1, becomes 1 1 after 'a' and 2 1 after 'b', so
// the distance is 1.
std::size_t editDistance(const std::string& aFrom, const std::string& aTo) {
    std::vector<std::size_t> row(aTo.size() + 1);
    for (std::size_t j = 0; j <= aTo.size(); ++j)
        row[j] = j;
    for (std::size_t i = 1; i <= aFrom.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= aTo.size(); ++j) {
            // Saved before the overwrite, because the old value is the next column's diagonal.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (aFrom[i - 1] == aTo[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[aTo.size()];
}

} // namespace

std::vector<std::string> Driver::fcnTransformNames() {
    return sortedKeys(filledFcnMap());
}

std::vector<std::string> Driver::scopeTransformNames() {
    return sortedKeys(filledScopeMap());
}

std::vector<TransformNameMatch> Driver::closeTransformNames(const char* aName, std::size_t aMax) {
    const std::string wanted = folded(aName ? aName : "");
    struct Candidate {
        std::size_t distance;
        TransformNameMatch match;
    };
    std::vector<Candidate> found;
    const auto consider = [&](const TransformRegistry& aMap, bool aIsScope) {
        for (const auto& entry : aMap) {
            const std::string name = folded(entry.first);
            const std::size_t distance = editDistance(wanted, name);
            const std::size_t shorter = std::min(wanted.size(), name.size());
            // A prefix counts from four characters on, however far apart the lengths are: "dead"
            // finds DeadCodeElimination at distance 15, where the edit bound alone allows 19 / 4 =
            // 4. Names shorter than 12 characters get a bound of 2.
            const bool prefix = shorter >= 4 && (name.starts_with(wanted) || wanted.starts_with(name));
            if (distance <= std::max<std::size_t>(2, name.size() / 4) || prefix)
                found.push_back({distance, {entry.first, aIsScope}});
        }
    };
    // Null and blank names end here, before either registry is filled. An empty string would
    // otherwise match any name of one or two characters.
    if (wanted.empty())
        return {};
    consider(filledFcnMap(), false);
    consider(filledScopeMap(), true);
    // Nearest first, then by name, so that the cut at aMax below drops the weakest matches.
    std::sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) {
        return a.distance != b.distance ? a.distance < b.distance : a.match.name < b.match.name;
    });
    std::vector<TransformNameMatch> out;
    for (std::size_t i = 0; i < found.size() && i < aMax; ++i)
        out.push_back(found[i].match);
    return out;
}

} // namespace CG::driver
