// Walk over a component chain: it serves chains with at most one field component per member.
#include "krav_xform/analysis/loopanalysisutils.hpp"
#include "voxr/base/assert.hpp"

namespace CG::analysis {

void AccessComponentIterator::advance() {
    if (!fCurrent)
        return;
    if (fCurrent->type() == MatSubComponentType) {
        fCurrent = fCurrent->castToMatSubComponent()->getNextComponent();
        return;
    }
    const StructMemberComponent* s = fCurrent->castToStructMemberComponent();
    AccessComponent* fc = nullptr;
    for (int k = 0; s && k < s->fieldComponents().size(); ++k) {
        AccessComponent* c = s->fieldComponents().get(k);
        if (!c)
            continue;
        if (fc) {
            client_assertion_failed("dom_core/analysis/loopanalysis/accesscomponentiterator", 30, "!fc");
            break;
        }
        fc = c;
    }
    fCurrent = fc;
}

} // namespace CG::analysis
