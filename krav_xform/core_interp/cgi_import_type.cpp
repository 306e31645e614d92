// Import of IR types and constants, each translated once per importer. Structs enter the type map
// before their fields are imported, so a struct that reaches itself through a pointer field finds
// itself instead of recursing without end.

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "kq/feature.hpp"
#include "krav_xform/core_interp/cgi_error.hpp"
#include "krav_xform/core_interp/cgi_import.hpp"
#include "krav_xform/core_interp/cgi_import_control.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "krav_xform/featureflags.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/base/deepstack.hpp"
#include "voxr/cfg/cfg.hpp"
#include "voxr/cfg/node.hpp"
#include "voxr/fcn/fcn.hpp"
#include "voxr/obj/scope.hpp"
#include "voxr/var/var.hpp"
#include "voxr/const/const.hpp"
#include "voxr/factory/typefactory.hpp"
#include "voxr/type/type.hpp"
#include "voxr/type/typetools.hpp"

namespace CGI {

namespace {
// A static matrix with a dimension of unknown size, or a pointer (at any depth) to one.
bool hasOpenLength(CG::Type* aType) {
    while (CG::PointerType* p = CG::PointerType::cast(aType))
        aType = p->base();
    const CG::StaticMatrixType* m = CG::StaticMatrixType::cast(aType);
    if (!m)
        return false;
    for (int i = 0; i < m->numDimensions(); ++i)
        if (m->dimensionSize(i).isUnknown())
            return true;
    return false;
}

// Identity is tried first, then equals(). Two nulls are the same; a null and a type are not.
bool sameType(CG::Type* aA, CG::Type* aB) {
    return aA == aB || (aA && aB && aA->equals(aB));
}

// aOpen with its one unknown dimension taken from the number of elements of aFrom (a static matrix of
// the same elements, or pointers to such at the same depth); null when they do not fit.
CG::Type* withLengthOf(CG::Type* aOpen, CG::Type* aFrom) {
    CG::TypeFactory types(aOpen->ctx());
    CG::PointerType* po = CG::PointerType::cast(aOpen);
    CG::PointerType* pf = CG::PointerType::cast(aFrom);
    // Both sides are peeled one pointer at a time and wrapped again on the way back. If one side
    // runs out of pointers first, the depths differ and the answer is null.
    if (po || pf) {
        CG::Type* base = po && pf ? withLengthOf(po->base(), pf->base()) : nullptr;
        return base ? types.pointerType(base) : nullptr;
    }
    CG::StaticMatrixType* mo = CG::StaticMatrixType::cast(aOpen);
    CG::StaticMatrixType* mf = CG::StaticMatrixType::cast(aFrom);
    // The source must have the same element type and a full size of its own, since an open source
    // has no element count to give.
    if (!mo || !mf || !sameType(mo->base(), mf->base()) || hasOpenLength(mf))
        return nullptr;
    // Only the number of elements matters, not the shape: a 2x6 source has count 12, and an open
    // type 3x? has known 3, so the open dimension becomes 4.
    std::uint64_t count = 1;
    for (int i = 0; i < mf->numDimensions(); ++i)
        count *= mf->dimensionSize(i).toSizeT();
    std::uint64_t known = 1;
    int open = -1;
    std::vector<CG::Size64> dims;
    for (int i = 0; i < mo->numDimensions(); ++i) {
        CG::Size64 d = mo->dimensionSize(i);
        if (d.isUnknown()) {
            // With two open dimensions the count could be split in several ways, so no answer is
            // given.
            if (open >= 0)
                return nullptr;
            open = i;
        } else {
            known *= d.toSizeT();
        }
        dims.push_back(d);
    }
    // A type with no open dimension also gets null. The zero test must come before the remainder,
    // which would otherwise divide by zero. Ten elements do not fill 3x?, while an empty source
    // gives 3x0.
    if (open < 0 || known == 0 || count % known != 0)
        return nullptr;
    dims[static_cast<std::size_t>(open)] = CG::Size64(count / known);
    // Element type and storage order come from the open type; the source supplies just the length.
    return types.matrixType(mo->base(), dims.data(), static_cast<int>(dims.size()), mo->isColumnMajor());
}
} // namespace

// The first entry for a variable wins. Null means that the variable has no binding.
CG::Type* Importer::open_bound(CG::Var* aVar) const {
    for (const auto& b : fOpenBindings)
        if (b.first == aVar)
            return b.second;
    return nullptr;
}

// Gives the node's type with its length filled in, or null when the length cannot be worked out.
// Types without an open length come back unchanged, so callers must handle null only for open
// ones. It recurses through operand 0 until it reaches a bound variable or a closed type.
CG::Type* Importer::concrete_type(CG::Node* aNode) {
    CG::Type* t = aNode ? aNode->type() : nullptr;
    if (!t || !hasOpenLength(t))
        return t;
    if (CG::VarExpr* ve = CG::VarExpr::cast(aNode)) {
        // The binding holds the type of the variable's value, but the expression stands for its
        // address, hence the added pointer.
        CG::Type* b = ve->var() ? open_bound(ve->var()) : nullptr;
        return b ? CG::TypeFactory(fCtx).pointerType(b) : nullptr;
    }
    // An assignment has the value of what it writes, a read the value of what it reads.
    if (CG::DerefExpr::isa(aNode) || CG::AssignExpr::isa(aNode)) {
        // Operand 0 is the address, so one pointer level is taken off. With a variable bound to
        // 1x5, the variable expression gives pointer to 1x5 and a read through it gives 1x5.
        CG::PointerType* p = CG::PointerType::cast(concrete_type(aNode->inData(0)));
        return p ? p->base() : nullptr;
    }
    if (CG::CastExpr::isa(aNode)) {
        // The cast keeps its own element type and order, and the operand must match that element
        // type, or withLengthOf gives null.
        CG::Type* from = concrete_type(aNode->inData(0));
        return from ? withLengthOf(t, from) : nullptr;
    }
    return nullptr;
}

// Works out how aType relates to the owner's declared type and applies the same relation to the
// owner's bound type. Null means no answer, and import_type_for then goes on with aType as it was.
CG::Type* Importer::resolve_open(CG::Type* aType, CG_Obj* aOwner) {
    CG::TypeFactory types(fCtx);
    CG::Type* own = nullptr;
    CG::Type* bound = nullptr;
    if (CG::Var* v = CG::Var::cast(aOwner)) {
        own = v->type();
        bound = open_bound(v);
    } else if (aOwner && aOwner->id() == CG_NODE) {
        CG::Node* n = static_cast<CG::Node*>(aOwner);
        own = n->type();
        bound = concrete_type(n);
    }
    // Owners that are neither a variable nor a node, and owners without a known length, end here.
    if (!own || !bound)
        return nullptr;
    // Three relations are recognised: the same type, one pointer more, one pointer less. If the
    // owner is declared 1x? and bound to 1x7, a request for pointer to 1x? gives pointer to 1x7.
    if (sameType(aType, own))
        return bound;
    if (sameType(aType, types.pointerType(own)))
        return types.pointerType(bound);
    CG::PointerType* po = CG::PointerType::cast(own);
    CG::PointerType* pb = CG::PointerType::cast(bound);
    if (po && pb && sameType(aType, po->base()))
        return pb->base();
    return nullptr;
}

// Works out lengths for a callee's open parameters from the arguments of one call. The pairs go to
// aOut, not to fOpenBindings. A parameter whose length stays unknown is left out, so true means
// that at least one was found, not that all were.
bool Importer::bind_open_params(CG::Fcn* aFcn, CG::Node* aCall,
                                std::vector<std::pair<CG::Var*, CG::Type*>>& aOut) {
    aOut.clear();
    const int n = aFcn->numInputs();
    const bool severalOutputs = CG::MultiOutputCallExpr::isa(aCall);
    for (int i = 0; i < n + aFcn->numOutputs(); ++i) {
        // Inputs and outputs are numbered in one row, and the matching operand is one further on.
        // With two inputs and one output, the inputs are operands 1 and 2 and the output is
        // operand 3.
        CG::Var* v = i < n ? aFcn->inputVar(i) : aFcn->outputVar(i - n);
        if (!v || !hasOpenLength(v->type()))
            continue;
        // An output is written through the address the call names; a single result has none.
        const int slot = 1 + i;
        if ((i >= n && !severalOutputs) || slot >= aCall->numInData() || !aCall->inData(slot))
            continue;
        CG::Type* c = concrete_type(aCall->inData(slot));
        if (i >= n) {
            // An output operand is an address, so one pointer level comes off to reach the type of
            // the value written.
            CG::PointerType* p = CG::PointerType::cast(c);
            c = p ? p->base() : nullptr;
        }
        if (c && !hasOpenLength(c) && withLengthOf(v->type(), c))
            aOut.emplace_back(v, withLengthOf(v->type(), c));
    }
    return !aOut.empty();
}

namespace {
// Collects open locals from aScope, its later siblings and all scopes nested in them. The entries
// start with no writes; being a key is what makes a variable a candidate.
void openLocals(CG::Scope* aScope, std::unordered_map<CG::Var*, std::vector<CG::Node*>>& aOut) {
    for (; aScope; aScope = aScope->nextSibling()) {
        for (CG::Symbol* s = aScope->head(); s; s = s->next())
            if (CG::Var* v = CG::Var::cast(s); v && v->type() && hasOpenLength(v->type()))
                aOut[v];
        openLocals(aScope->firstChild(), aOut);
    }
}
} // namespace

// Gives open locals a length when every value assigned to them agrees on one. It first collects
// the candidates, then their writes and escapes in one pass over the nodes, and then binds until
// nothing changes. Bindings already in fOpenBindings take part, so parameter bindings have to be
// there beforehand to be of use.
void Importer::bind_open_locals(CG::Fcn* aFcn) {
    std::unordered_map<CG::Var*, std::vector<CG::Node*>> writes; // a local's assigned values
    if (CG::Scope* locals = aFcn->localScope()) {
        // The outermost scope is read here by itself because openLocals would also walk its
        // siblings; only its children are handed on.
        for (CG::Symbol* s = locals->head(); s; s = s->next())
            if (CG::Var* v = CG::Var::cast(s); v && v->type() && hasOpenLength(v->type()))
                writes[v];
        openLocals(locals->firstChild(), writes);
    }
    if (writes.empty() || !aFcn->cfg())
        return;
    std::unordered_set<CG::Var*> escaped;
    for (CG::Node* n = aFcn->cfg()->firstNode(); n; n = n->next()) {
        if (n->markedForDeletion())
            continue;
        for (int i = 0; i < n->numInData(); ++i) {
            CG::VarExpr* ve = CG::VarExpr::cast(n->inData(i));
            auto it = ve ? writes.find(ve->var()) : writes.end();
            if (it == writes.end())
                continue;
            // Operand 0 of an assignment is its target, so operand 1 is a value written to the
            // local. A deref only reads. Any other use of the variable's address, such as a call
            // argument or the value side of an assignment, makes it escape.
            if (CG::AssignExpr::isa(n) && i == 0)
                it->second.push_back(n->inData(1));
            else if (!CG::DerefExpr::isa(n))
                escaped.insert(it->first); // written through an address the import cannot follow
        }
    }
    // A local assigned from another open local is bound once that one is: repeat while bindings grow.
    for (bool grew = true; grew;) {
        // Suppose b is assigned from a, and a from a 1x4 value. If b is visited first, round one
        // binds only a, round two binds b, and round three adds nothing and ends. Bound locals are
        // skipped, so each further round needs a new binding and the loop must stop.
        grew = false;
        for (auto& [v, values] : writes) {
            // A local that is never assigned has no length to take and stays unbound.
            if (values.empty() || escaped.count(v) || open_bound(v))
                continue;
            CG::Type* bound = nullptr;
            for (CG::Node* value : values) {
                CG::Type* c = value ? concrete_type(value) : nullptr;
                CG::Type* b = c && !hasOpenLength(c) ? withLengthOf(v->type(), c) : nullptr;
                // One value of unknown length, or two that disagree such as 1x3 and 1x4, rules the
                // local out for this round. bound must be cleared before the break, or the length
                // found so far would be bound.
                if (!b || (bound && !sameType(bound, b))) {
                    bound = nullptr;
                    break;
                }
                bound = b;
            }
            if (bound) {
                // Visible to open_bound at once, so locals visited later in the same round can
                // already build on it.
                fOpenBindings.emplace_back(v, bound);
                grew = true;
            }
        }
    }
}

// An open type is swapped for the owner's concrete one before the type map is consulted. Two
// variables declared 1x? but bound to different lengths thus get different imported types.
Type* Importer::import_type_for(CG::Type* aType, CG_Obj* aOwner) {
    if (aType && hasOpenLength(aType))
        if (CG::Type* c = resolve_open(aType, aOwner))
            aType = c;
    // aOwner is the current object just while its type is imported. Both the normal and the
    // throwing path put the previous one back, so nested imports do not disturb their caller.
    CG_Obj* saved = fCurrentObject;
    fCurrentObject = aOwner;
    try {
        Type* t = import_type(aType);
        fCurrentObject = saved;
        return t;
    } catch (...) {
        fCurrentObject = saved;
        throw;
    }
}

// Results are kept in fTypeProp, so a second request for the same type returns the same object. A
// null type gives null; a kind that cannot be represented throws.
Type* Importer::import_type(CG::Type* aType) {
    KRAV_ON_DEEP_STACK(import_type(aType));
    if (!aType)
        return nullptr;
    Type* known = nullptr;
    if (fTypeProp->get(aType, known) && known)
        return known;
    CG::Type* t = aType;
    if (fImportControl && fImportControl->is_foreign_type(t))
        if (CG::Type* replacement = fImportControl->import_foreign_type(t)) {
            // From here on the result is filed under the replacement, not under aType. A later
            // request for aType asks the import control again and then ends at the lookup below.
            t = replacement;
            // The replacement may be on its way in already (a struct reaching itself).
            if (fTypeProp->get(t, known) && known)
                return known;
        }
    // Must come before the switch, where such a type would be handled by its kind.
    if (CG::PointerType::isanQyArrayType(t))
        return poolNew<QyArrayType>(fPool);

    Type* r = nullptr;
    switch (t->kind()) {
    case CG::TypeKind::Bool:
        r = poolNew<BoolType>(fPool);
        break;
    case CG::TypeKind::Char:
        r = poolNew<CharType>(fPool);
        break;
    case CG::TypeKind::Complex: {
        Type* base = import_type(static_cast<CG::ComplexType*>(t)->base());
        r = poolNew<ComplexType>(fPool, base);
        break;
    }
    case CG::TypeKind::Double:
    case CG::TypeKind::Inferred: // reads as double until it is known
        r = poolNew<DoubleType>(fPool);
        break;
    case CG::TypeKind::Enum:
        r = poolNew<EnumType>(fPool, t);
        break;
    case CG::TypeKind::Fixpt:
        r = import_fixpt_type(t);
        break;
    case CG::TypeKind::Fcn:
        r = poolNew<FcnType>(fPool);
        break;
    case CG::TypeKind::Pointer: {
        // The base comes first, so a pointer enters the map only once its base is done. In a
        // struct S with a field of type pointer to S, it is the entry for S that stops the
        // recursion.
        Type* base = import_type(static_cast<CG::PointerType*>(t)->base());
        r = poolNew<PointerType>(fPool, base);
        break;
    }
    case CG::TypeKind::SignedInteger:
    case CG::TypeKind::UnsignedInteger:
        r = import_int_type(t);
        break;
    case CG::TypeKind::Single:
        r = poolNew<SingleType>(fPool);
        break;
    case CG::TypeKind::StaticMatrix:
        r = import_matrix_type(t);
        break;
    case CG::TypeKind::DynamicMatrix: {
        // The matrix becomes an ordinary struct. That struct is filed under the layout by
        // import_struct_type and under the matrix type itself at the end of this method.
        CG::StructType* layout = dynamic_layout(t);
        if (!layout)
            throw makeUnsupportedTypeError(InterpError::Unsupported, error_node());
        r = import_struct_type(layout);
        break;
    }
    case CG::TypeKind::String:
        r = poolNew<StringType>(fPool);
        break;
    case CG::TypeKind::Struct:
        r = isCellStruct(t) ? import_lowered_cell_type(t) : import_struct_type(t);
        break;
    case CG::TypeKind::Class: // the fields of a class are those of a struct; visibility is not the interpreter's
        r = import_struct_type(t);
        break;
    case CG::TypeKind::JrkInteger:
        r = poolNew<IntType>(fPool, 32, true);
        break;
    case CG::TypeKind::Void:
        r = poolNew<VoidType>(fPool);
        break;
    default:
        throw makeUnsupportedTypeError(InterpError::Unsupported, error_node());
    }
    // For structs and cells this repeats the entry made before their fields were imported; for the
    // other kinds it is the first.
    fTypeProp->put(t, r);
    return r;
}

// A bounded dynamic matrix of plain elements as the record {sizes, data}: the sizes one index (below two
// dimensions) or one per dimension, the data room for the bound's elements in the matrix's order.
CG::StructType* Importer::dynamic_layout(CG::Type* aType) {
    CG::DynamicMatrixType* d = CG::DynamicMatrixType::cast(aType);
    // Without a known bound there is no size for the data field. Elements that contain dynamic
    // matrices are refused too, as import_struct_type would reject the resulting record.
    // import_type turns the null into an unsupported-type error.
    if (!d || !d->maxNumberOfElements().isKnown() || CG::TypeTools::containsDynamicMatrixType(d->base()))
        return nullptr;
    CG::TypeFactory types(d->ctx());
    CG::Type* index = types.indexType();
    // A two-dimensional matrix of at most 20 elements gets sizes with 2 indices and data with 20
    // elements. With one dimension, sizes is a single index, not a matrix.
    CG::Type* sizes = d->numDimensions() < 2 ? index : types.matrixType(index, {CG::Size64(d->numDimensions())});
    CG::Type* data = types.matrixType(d->base(), {d->maxNumberOfElements()}, d->isColumnMajor());
    return types.structType(nullptr, {CG::AggregateTypeField{"sizes", sizes}, CG::AggregateTypeField{"data", data}});
}

Type* Importer::import_int_type(CG::Type* aType) {
    const CG::IntegerType* it = static_cast<const CG::IntegerType*>(aType);
    // A width of 128 bits is accepted, 129 throws. import_fixpt_type keeps the same limit.
    if (it->numBits() > 128)
        throw makeTooManyBitsError(InterpError::Unsupported, error_node());
    return poolNew<IntType>(fPool, it->numBits(), it->isSigned());
}

// Slope adjustment, bias and exponent pass through unchanged, so stored integers keep their
// real-world scaling.
Type* Importer::import_fixpt_type(CG::Type* aType) {
    const CG::FixptType* ft = static_cast<const CG::FixptType*>(aType);
    if (ft->numBits() > 128)
        throw makeTooManyBitsError(InterpError::Unsupported, error_node());
    return poolNew<FixptType>(fPool, ft->isSigned(), ft->numBits(), ft->slopeAdjustmentFactor(), ft->bias(),
                              ft->exponent(), ft->isScaledDouble());
}

Type* Importer::import_matrix_type(CG::Type* aType) {
    const CG::StaticMatrixType* m = static_cast<const CG::StaticMatrixType*>(aType);
    Type* base = import_type(m->base());
    std::vector<std::size_t> dims(static_cast<std::size_t>(m->numDimensions()));
    for (int i = 0; i < m->numDimensions(); ++i) {
        CG::Size64 d = m->dimensionSize(i);
        // Lengths that resolve_open could fill in are already known here. For the rest, the import
        // throws unless the feature value is exactly 1; then 1x? is imported as 1x1000.
        if (d.isUnknown()) {
            if (kqGetFeatureValueFcn(KQFEAT_EnableMultiWordIREvaluation) != 1)
                throw makeUnsupportedTypeError(InterpError::Unsupported, error_node());
            d = CG::Size64(1000);
        }
        dims[static_cast<std::size_t>(i)] = d.toSizeT();
    }
    return poolNew<MatrixType>(fPool, fPool, base, m->isColumnMajor(), m->numDimensions(), dims.data());
}

// aType must be an aggregate. The check for dynamic matrices comes before anything enters the type
// map, so a refusal leaves nothing to undo.
Type* Importer::import_struct_type(CG::Type* aType) {
    if (CG::TypeTools::containsDynamicMatrixType(aType))
        throw makeUnsupportedTypeError(InterpError::Unsupported, error_node());
    const CG::AggregateType* s = CG::AggregateType::cast(aType);
    StructType* st = poolNew<StructType>(fPool, aType, fPool, static_cast<unsigned>(s->numFields()));
    fTypeProp->put(aType, st);
    try {
        fill_struct_fields(aType, st);
    } catch (...) {
        // import_type returns whatever the map holds, so a struct with missing fields must not
        // stay there; a later request starts afresh.
        fTypeProp->remove(aType);
        throw;
    }
    return st;
}

// Expects a wrapper struct with the sizes in field 0 and the element data in field 1. The cell's
// dimensions are the shape of field 0's type: a 2x3 matrix type there gives dimensions 2 and 3. If
// field 0 is no matrix, the list stays empty.
Type* Importer::import_lowered_cell_type(CG::Type* aType) {
    if (CG::TypeTools::containsDynamicMatrixType(aType))
        throw makeUnsupportedTypeError(InterpError::Unsupported, error_node());
    const CG::AggregateType* s = CG::AggregateType::cast(aType);
    const CG::MatrixType* sizes = CG::MatrixType::cast(s->fieldType(0));
    CG::Type* data = s->fieldType(1);
    CG::GrowableArray<CG::Size64> dims(fPool);
    for (int i = 0; sizes && i < sizes->numDimensions(); ++i)
        dims.append(sizes->dimensionSize(i));
    CellType* ct = poolNew<CellType>(fPool, data, dims, fPool);
    // The map key is the wrapper, although the fields come from the data struct, because the
    // wrapper is what other types refer to.
    fTypeProp->put(aType, ct);
    try {
        fill_struct_fields(data, ct);
    } catch (...) {
        fTypeProp->remove(aType);
        throw;
    }
    return ct;
}

// Fields are added in declaration order, so positions match the IR struct. The struct is locked
// only after the last one; while its own fields are being imported it can already be reached
// through the type map, still incomplete.
void Importer::fill_struct_fields(CG::Type* aIrStruct, StructType* aStruct) {
    const CG::AggregateType* s = CG::AggregateType::cast(aIrStruct);
    for (int i = 0; s && i < s->numFields(); ++i)
        aStruct->addField(s->fieldName(i), import_type(s->fieldType(i)));
    aStruct->lock();
}

// Each constant is translated once, with the owner of the first successful request deciding how an
// open type is resolved. Failures return null and are not recorded, so a later call tries again.
Const* Importer::import_const(CG::Const* aConst, CG_Obj* aOwner) {
    KRAV_ON_DEEP_STACK(import_const(aConst, aOwner));
    if (!aConst)
        return nullptr;
    Const* known = nullptr;
    if (fConstProp->get(aConst, known) && known)
        return known;
    Type* t = import_type_for(aConst->type(), aOwner);
    if (!t)
        return nullptr;
    Const* c = Const::from_ir(fPool, t, aConst);
    if (!c)
        return nullptr;
    if (auto* p = dynamic_cast<PointerConst*>(c))
        p->set_literal();
    fConstProp->put(aConst, c);
    // Reached once per constant, since a cached one returns above; the machine therefore does not
    // get it twice from here.
    fMachine->addGlobalConstant(c, aConst);
    return c;
}

} // namespace CGI
