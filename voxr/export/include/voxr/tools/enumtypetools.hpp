#pragma once
// CG::EnumTypeTools: enumeration types and their integer storage, for the lowering of enumerations to
// integers and their raising back.

#include "voxr/base/mempool.hpp"
#include "voxr/type/type.hpp"

namespace CG {

class Const;

class EnumTypeTools {
  public:
    // An enumeration declared with its storage type (EnumType::isSized).
    static bool isSizedEnum(const Type* aType);
    // The same enumeration with each element name prefixed by the enumeration's name and "_", as C
    // wants element names unique across enumerations; other types are answered as they are.
    static Type* prefixCEnumTypeFieldnames(Type* aType, MemPool* aPool);
    // The integer storage type that enumeration lowering made for an enumeration (WasEnumTypeTag).
    static bool isLoweredEnumType(const Type* aType);
    // A constant that createCanonicalConstants made for one element of a sized enumeration.
    static bool isCanonicalSizedEnumConst(const Const* aConst);

    // The integer storage type of one enumeration type.
    class LowerToStorage {
      public:
        LowerToStorage(Type* aEnumType, MemPool* aPool);
        // The storage type: an integer of the enumeration's base type under the enumeration's name (a
        // type of its own, so that its tag says which enumeration it stands for), with the
        // enumeration's qualifiers, tagged with WasEnumTypeTag. Null when the type is no enumeration.
        IntegerType* lower();
        // One named constant of aStorage per element (the element's name and value), tagged with
        // WasEnumConstTag (the element's ordinal and name).
        void createCanonicalConstants(IntegerType* aStorage);
        // The canonical constant of element aOrdinal made by createCanonicalConstants, or null.
        static Const* canonicalConstant(IntegerType* aStorage, const EnumType* aEnum, int aOrdinal);

      private:
        EnumType* fEnum;
        MemPool* fPool;
    };
};

} // namespace CG
