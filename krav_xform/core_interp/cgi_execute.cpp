// Interpreter values to IR constants.
#include <vector>

#include "krav_xform/core_interp/cgi_exporter.hpp"
#include "krav_xform/core_interp/cgi_machine.hpp"
#include "voxr/base/ctx.hpp"
#include "voxr/const/const.hpp"
#include "voxr/const/value.hpp"
#include "voxr/factory/constfactory.hpp"
#include "voxr/type/type.hpp"

namespace CGI {

Exporter::Exporter(CG_Ctx* aCtx, MemPool* aPool, QyArrayPool* aArrayPool, Machine* aMachine)
    : fPool(aPool), fArrayPool(aArrayPool), fCtx(aCtx), fMachine(aMachine), fTypeFactory(aCtx) {}

CG::Type* Exporter::to_ir_type(Type* aType) {
    if (!aType)
        return nullptr;
    switch (aType->kind()) {
    case Type::BOOL:
        return fTypeFactory.boolType();
    case Type::CHAR:
        return fTypeFactory.charType();
    case Type::INT: {
        auto* t = static_cast<IntType*>(aType);
        return fTypeFactory.integerType(t->numBits(), t->isSigned());
    }
    case Type::FIXPT: {
        auto* t = static_cast<FixptType*>(aType);
        return fTypeFactory.fixptType(t->fxpType());
    }
    case Type::SINGLE:
        return fTypeFactory.singleType();
    case Type::DOUBLE:
        return fTypeFactory.doubleType();
    case Type::COMPLEX: {
        CG::Type* base = to_ir_type(static_cast<ComplexType*>(aType)->baseType());
        return base ? fTypeFactory.complexType(base) : nullptr;
    }
    case Type::MATRIX: {
        auto* t = static_cast<MatrixType*>(aType);
        CG::Type* base = to_ir_type(t->baseType());
        if (!base)
            return nullptr;
        std::vector<CG::Size64> dims;
        for (int i = 0; i < t->numDims(); ++i)
            dims.push_back(static_cast<CG::Size64>(t->dim(i)));
        return fTypeFactory.matrixType(base, dims.data(), static_cast<int>(dims.size()), t->isColumnMajor());
    }
    case Type::POINTER: {
        CG::Type* base = to_ir_type(static_cast<PointerType*>(aType)->baseType());
        return base ? fTypeFactory.pointerType(base, nullptr, false) : nullptr;
    }
    case Type::STRUCT:
    case Type::CELL:
        return static_cast<StructType*>(aType)->irType();
    case Type::STRING:
        return fTypeFactory.stringType();
    case Type::ENUM:
        return static_cast<EnumType*>(aType)->enumType();
    default:
        // Host arrays stay with the interpreter: the IR has no value class holding one.
        return nullptr;
    }
}

bool Exporter::fill_ir_value(Const* aValue, CG::Value* aTarget) {
    if (!aValue || !aTarget)
        return false;
    switch (aValue->type()->kind()) {
    case Type::BOOL:
    case Type::CHAR:
    case Type::INT:
    case Type::FIXPT:
    case Type::SINGLE:
    case Type::DOUBLE: {
        CG::QuasiNumericValue* q = CG::QuasiNumericValue::cast(aTarget);
        if (!q)
            return false;
        q->setFxpValue(static_cast<AtomicConst*>(aValue)->fxp_value());
        return true;
    }
    case Type::COMPLEX: {
        if (!CG::ComplexValue::isa(aTarget))
            return false;
        auto* z = static_cast<ComplexConst*>(aValue);
        auto* target = static_cast<CG::ComplexValue*>(aTarget);
        target->setReal(z->real_fxp_value());
        target->setImag(z->imag_fxp_value());
        return true;
    }
    case Type::MATRIX: {
        auto* m = static_cast<MatrixConst*>(aValue);
        const std::uint64_t n = m->numel();
        if (n == 0)
            return true;
        if (!CG::StaticMatrixValue::isa(aTarget))
            return false;
        auto* target = static_cast<CG::StaticMatrixValue*>(aTarget);
        const bool copyBytes = false;
        Const* element = Const::from_bytes(fPool, m->elementType(), m->element_address(0), &copyBytes);
        if (!element)
            return false;
        for (std::uint64_t k = 0; k < n; ++k) {
            m->get_element(element, k);
            if (!fill_ir_value(element, target->element(static_cast<int>(k))))
                return false;
        }
        return true;
    }
    case Type::STRUCT:
    case Type::CELL: {
        if (!CG::StructValue::isa(aTarget))
            return false;
        auto* s = static_cast<StructConst*>(aValue);
        auto* target = static_cast<CG::StructValue*>(aTarget);
        ConstFactory factory;
        for (int i = 0; i < target->numFields(); ++i) {
            Const* field = factory.make(fPool, s->structType()->fieldType(i));
            if (!field)
                return false;
            s->get_field(field, i);
            if (!fill_ir_value(field, target->field(i)))
                return false;
        }
        return true;
    }
    case Type::STRING: {
        if (!CG::StringValue::isa(aTarget))
            return false;
        static_cast<CG::StringValue*>(aTarget)->setString(static_cast<StringConst*>(aValue)->str());
        return true;
    }
    case Type::ENUM: {
        if (!CG::EnumValue::isa(aTarget))
            return false;
        static_cast<CG::EnumValue*>(aTarget)->set(static_cast<AtomicConst*>(aValue)->fxp_value().toHostInt());
        return true;
    }
    default:
        return false;
    }
}

CG::Const* Exporter::to_ir_const(Const* aValue) {
    if (!aValue)
        return nullptr;
    if (fMachine) {
        if (CG::Const* origin = fMachine->originOf(aValue))
            return origin;
    }
    CG::Type* type = to_ir_type(aValue->type());
    if (!type)
        return nullptr;
    CG::ValueFactory values(fCtx, fPool);
    CG::Ref<CG::Value> fresh = values.valueRef(type);
    if (!fresh.get() || !fill_ir_value(aValue, fresh.get()))
        return nullptr;
    CG::ConstFactory consts(fCtx, type->scope());
    return consts.createConst(fresh.get(), nullptr, CG::Const::Predicate(true));
}

CG::Const* Exporter::export_cell(PointerConst* aCell) {
    if (!aCell || !aCell->addr())
        return nullptr;
    return to_ir_const(aCell->deref(fPool));
}

} // namespace CGI
