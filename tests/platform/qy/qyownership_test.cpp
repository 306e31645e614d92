// Nesting of host arrays in cells, struct fields and object properties, and who frees what. The
// sanitizer build turns any double free or leak here into a failure.

#include <vector>

#include <boost/intrusive_ptr.hpp>
#include <gtest/gtest.h>

#include "qy/matrix.hpp"
#include "qy/qyarray.hpp"

namespace {

using Owner = matrix::unique_qyarray_ptr;
using Shared = boost::intrusive_ptr<const qyArray_tag>;

// The order fixes the field numbers the tests use: "a" is 0 and "b" is 1.
const char* kFields[] = {"a", "b"};

// The 2 passed on is the length of kFields and must change with it. The slots of the new struct
// read as null until a test sets them.
Owner makeStruct(qySize aRows = 1, qySize aCols = 1) {
    return matrix::from_tessel(qyCreateStructMatrix(aRows, aCols, 2, kFields));
}

TEST(QyStruct, FieldsByNameAndNumberPerElement) {
    Owner s = makeStruct(2, 2);
    EXPECT_TRUE(qyIsStruct(s.get()));
    EXPECT_EQ(qyGetNumberOfFields(s.get()), 2);
    EXPECT_STREQ(qyGetFieldNameByNumber(s.get(), 1), "b");
    EXPECT_EQ(qyGetFieldNumber(s.get(), "b"), 1);
    EXPECT_EQ(qyGetFieldNumber(s.get(), "c"), -1);
    // The values encode their slot as ten times the element plus the field number: 30 is element 3
    // field 0, 1 is element 0 field 1, 21 is element 2 field 1. A value that lands in a wrong slot
    // therefore shows.
    qySetField(s.get(), 3, "a", qyCreateDoubleScalar(30));
    qySetField(s.get(), 0, "b", qyCreateDoubleScalar(1));
    qySetFieldByNumber(s.get(), 2, 1, qyCreateDoubleScalar(21));
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 3, "a")), 30);
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "b")), 1);
    EXPECT_EQ(qyGetScalar(qyGetFieldByNumber(s.get(), 2, 1)), 21);
    // Reading is lenient where writing is not: an unset slot and an unknown name both read as
    // null, while setting an unknown field throws (see Misuse).
    EXPECT_EQ(qyGetField(s.get(), 0, "a"), nullptr);
    EXPECT_EQ(qyGetField(s.get(), 3, "b"), nullptr);
    EXPECT_EQ(qyGetField(s.get(), 0, "nosuch"), nullptr);
}

TEST(QyStruct, AddingAFieldKeepsTheOthersInPlace) {
    // Two elements, so that a value slipping from one element to the other when the field is added
    // would be noticed.
    Owner s = makeStruct(1, 2);
    qySetField(s.get(), 0, "a", qyCreateDoubleScalar(1));
    qySetField(s.get(), 1, "b", qyCreateDoubleScalar(2));
    // A new field takes the next free number, after 0 and 1.
    EXPECT_EQ(qyAddField(s.get(), "c"), 2);
    EXPECT_EQ(qyAddField(s.get(), "a"), 0); // present: its number
    qySetField(s.get(), 1, "c", qyCreateDoubleScalar(3));
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "a")), 1);
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 1, "b")), 2);
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 1, "c")), 3);
    // The slot that the new field gives to the other element starts out null.
    EXPECT_EQ(qyGetField(s.get(), 0, "c"), nullptr);
}

TEST(QyStruct, EmptyStructArrayKeepsItsFields) {
    Owner s = makeStruct(0, 0);
    EXPECT_EQ(qyGetNumberOfFields(s.get()), 2);
    // With no elements even index 0 is out of range, and that throws instead of reading as null.
    EXPECT_THROW(qyGetField(s.get(), 0, "a"), Qy::Error);
}

TEST(QyStruct, Misuse) {
    const char* dup[] = {"x", "x"};
    const char* missing[] = {"x", nullptr};
    EXPECT_THROW(qyCreateStructMatrix(1, 1, 2, dup), Qy::Error);
    EXPECT_THROW(qyCreateStructMatrix(1, 1, 2, missing), Qy::Error);
    EXPECT_THROW(qyCreateStructMatrix(1, 1, 1, nullptr), Qy::Error);
    Owner s = makeStruct();
    // Serves both as a value to store and as a target that is no struct.
    Owner v = matrix::from_tessel(qyCreateDoubleScalar(1));
    // EXPECT_THROW checks the type alone; this also compares the message id, to tell an unknown
    // field from a bad index or class. An exception of another type is not caught here and fails
    // the test.
    auto expectError = [](auto aCall, const char* aMsgId) {
        try {
            aCall();
            ADD_FAILURE() << "no error, expected " << aMsgId;
        } catch (const Qy::Error& e) {
            EXPECT_STREQ(e.msgId(), aMsgId);
        }
    };
    // The value is passed with get(), not release(): the set is expected to fail, so v has to
    // remain the owner.
    expectError([&] { qySetField(s.get(), 0, "c", v.get()); }, Qy::MsgId::UnknownField);
    // The struct is 1 by 1, so index 1 is the first one past the end; so is field number 2 below.
    expectError([&] { qySetField(s.get(), 1, "a", v.get()); }, Qy::MsgId::IndexOutOfRange);
    expectError([&] { qySetFieldByNumber(s.get(), 0, 2, v.get()); }, Qy::MsgId::UnknownField);
    expectError([&] { qySetField(v.get(), 0, "a", s.get()); }, Qy::MsgId::BadClass);
    // -1 is what qyGetFieldNumber answers for a missing name, so an unchecked lookup result ends
    // in this error.
    expectError([&] { qyGetFieldNameByNumber(s.get(), -1); }, Qy::MsgId::UnknownField);
    // A failed set leaves the value with its owner.
    EXPECT_EQ(v->refCount(), 1u);
    // parentRefCount counts the references held by parent slots. Zero shows that no failed set
    // left a link half made.
    EXPECT_EQ(v->parentRefCount(), 0u);
}

TEST(QyCell, ElementsByLinearIndex) {
    // Two by three elements, so the linear indices run from 0 to 5.
    Owner c = matrix::from_tessel(qyCreateCellMatrix(2, 3));
    EXPECT_TRUE(qyIsCell(c.get()));
    EXPECT_EQ(qyGetNumberOfElements(c.get()), 6u);
    qySetCell(c.get(), 5, qyCreateString("last"));
    qySetCell(c.get(), 0, qyCreateDoubleScalar(0));
    EXPECT_EQ(qyArrayToString(qyGetCell(c.get(), 5)), "last");
    EXPECT_EQ(qyGetScalar(qyGetCell(c.get(), 0)), 0);
    // In range but never set reads as null, while index 6 below is out of range and throws.
    EXPECT_EQ(qyGetCell(c.get(), 3), nullptr);
    EXPECT_THROW(qyGetCell(c.get(), 6), Qy::Error);
    Owner v = matrix::from_tessel(qyCreateDoubleScalar(1));
    // A refused set takes nothing over, so v still frees its array at the end.
    EXPECT_THROW(qySetCell(c.get(), 6, v.get()), Qy::Error);
    EXPECT_THROW(qySetCell(v.get(), 0, c.get()), Qy::Error);
}

// The parent takes over a fresh element: one reference, held by the parent slot.
TEST(QyOwnership, ParentTakesOverAFreshElement) {
    Owner s = makeStruct();
    // A raw pointer without an Owner: the creation reference passes to the slot below, and the
    // pointer stays usable for as long as s lives.
    qyArray_tag* child = qyCreateDoubleScalar(1);
    qySetField(s.get(), 0, "a", child);
    // The creation reference is converted, not added to: the total stays 1 and that one is now the
    // parent's.
    EXPECT_EQ(child->refCount(), 1u);
    EXPECT_EQ(child->parentRefCount(), 1u);
    Owner c = matrix::from_tessel(qyCreateCellMatrix(1, 1));
    qyArray_tag* inner = qyCreateCellMatrix(1, 1);
    // Built from the inside out: each array gets its content first and is then handed to its
    // parent.
    qySetCell(inner, 0, qyCreateString("deep"));
    qySetCell(c.get(), 0, inner);
    // release() gives up the one reference that slot "b" takes over, so from here the struct and
    // not c answers for the cell.
    qySetField(s.get(), 0, "b", c.release());
    // Destroying the root frees all four arrays once each (checked by the sanitizer build).
}

// Destroying an element that only its parent owns would free it under the parent: refused.
TEST(QyOwnership, DestroyingAnElementTakenOverByItsParentIsIgnored) {
    Owner s = makeStruct();
    qyArray_tag* child = qyCreateDoubleScalar(5);
    qySetField(s.get(), 0, "a", child);
    // Both counts of child are 1, so there is no reference outside the parent slot that this call
    // could give back.
    qyDestroyArray(child);
    qyDestroyArray(qyGetField(s.get(), 0, "a"));
    // This is the hook boost::intrusive_ptr calls when it lets go, so a smart pointer's release is
    // covered as well as the explicit destroy.
    intrusive_ptr_release(child);
    EXPECT_EQ(qyGetField(s.get(), 0, "a"), child);
    EXPECT_EQ(qyGetScalar(child), 5);
    EXPECT_EQ(child->refCount(), 1u);
}

// An array owned by a pool (persistent) is shared by the parent, so the pool and the parent each give
// back their own reference, in either order, and the array is freed once.
TEST(QyOwnership, PersistentElementIsSharedWithThePool) {
    // Each order of giving back gets its own array and struct, because a pass ends with both
    // freed.
    for (bool poolFirst : {true, false}) {
        qyArray_tag* pooled = qyCreateDoubleScalar(2);
        // Has to come before the set. A plain array would be taken over with its only reference,
        // as in the tests above; a persistent one keeps the pool's reference and the slot adds its
        // own, making 2.
        zorvMakeArrayPersistent(pooled);
        EXPECT_TRUE(pooled->isPersistent());
        Owner s = makeStruct();
        qySetField(s.get(), 0, "a", pooled);
        EXPECT_EQ(pooled->refCount(), 2u);
        EXPECT_EQ(pooled->parentRefCount(), 1u);
        if (poolFirst) {
            // Takes effect here, since the pool holds a reference beside the parent's: 2 goes to 1
            // and the element stays readable through the struct.
            qyDestroyArray(pooled);
            EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "a")), 2);
            // Drops the last reference, so pooled dangles from here on and must not be read.
            s.reset();
        } else {
            s.reset();
            // The struct gave back only its slot's reference; the one left is the pool's.
            EXPECT_EQ(pooled->refCount(), 1u);
            EXPECT_EQ(qyGetScalar(pooled), 2);
            qyDestroyArray(pooled);
        }
    }
}

TEST(QyOwnership, ElementOfTwoParentsIsShared) {
    Owner c1 = matrix::from_tessel(qyCreateCellMatrix(1, 2));
    Owner c2 = matrix::from_tessel(qyCreateCellMatrix(1, 1));
    qyArray_tag* e = qyCreateString("shared");
    qySetCell(c1.get(), 0, e);
    // The first slot took over the creation reference. From then on no reference is free to take,
    // so each further slot adds one: 1, 2, 3.
    qySetCell(c2.get(), 0, e);
    qySetCell(c1.get(), 1, e); // a second slot of the same parent counts as well
    EXPECT_EQ(e->refCount(), 3u);
    EXPECT_EQ(e->parentRefCount(), 3u);
    // Frees two slots that hold e, so the count falls from 3 to 1 in one go.
    c1.reset();
    EXPECT_EQ(e->refCount(), 1u);
    EXPECT_EQ(qyArrayToString(qyGetCell(c2.get(), 0)), "shared");
}

TEST(QyOwnership, OverwritingOrClearingASlotReleasesTheOldElement) {
    Owner s = makeStruct();
    qyArray_tag* old = qyCreateDoubleScalar(1);
    qySetField(s.get(), 0, "a", old);
    // Without this second reference the overwrite below would free the old element, and reading
    // its counts afterwards would touch freed memory.
    Shared keep(old); // a reference of our own, to watch the old element
    EXPECT_EQ(old->refCount(), 2u);
    qySetField(s.get(), 0, "a", qyCreateDoubleScalar(2));
    // 2 less the slot's reference: only keep is left, and no parent.
    EXPECT_EQ(old->refCount(), 1u);
    EXPECT_EQ(old->parentRefCount(), 0u);
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "a")), 2);
    qyArray_tag* now = qyGetField(s.get(), 0, "a");
    Shared keepNow(now);
    // Null is a valid value here: it empties the slot and releases what was in it.
    qySetField(s.get(), 0, "a", nullptr);
    EXPECT_EQ(qyGetField(s.get(), 0, "a"), nullptr);
    EXPECT_EQ(now->refCount(), 1u);
    // Overwriting frees an old element that nobody else holds (sanitizer build).
    qySetField(s.get(), 0, "b", qyCreateDoubleScalar(3));
    qySetField(s.get(), 0, "b", qyCreateDoubleScalar(4));
    EXPECT_EQ(qyGetScalar(qyGetField(s.get(), 0, "b")), 4);
}

TEST(QyOwnership, SettingTheSameElementAgainChangesNothing) {
    Owner c = matrix::from_tessel(qyCreateCellMatrix(1, 1));
    qyArray_tag* e = qyCreateDoubleScalar(1);
    qySetCell(c.get(), 0, e);
    // Handled as a plain overwrite, releasing the old element first would drop its last reference
    // and free it just before it is stored again. The counts must stay at 1, not rise to 2.
    qySetCell(c.get(), 0, e);
    EXPECT_EQ(e->refCount(), 1u);
    EXPECT_EQ(e->parentRefCount(), 1u);
}

TEST(QyOwnership, AnArrayCannotContainItself) {
    Owner outer = matrix::from_tessel(qyCreateCellMatrix(1, 1));
    // The shortest loop. Counts in a loop could never reach zero, so its arrays would never be
    // freed.
    EXPECT_THROW(qySetCell(outer.get(), 0, outer.get()), Qy::Error);
    qyArray_tag* mid = qyCreateCellMatrix(1, 1);
    qySetCell(outer.get(), 0, mid);
    qyArray_tag* leaf = makeStruct().release();
    // Now outer holds mid and mid holds leaf, each owned by the one above it.
    qySetCell(mid, 0, leaf);
    try {
        // To refuse this, the search has to go down from the value through mid until it meets the
        // target, leaf.
        qySetField(leaf, 0, "a", outer.get());
        ADD_FAILURE() << "cycle accepted";
    } catch (const Qy::Error& e) {
        EXPECT_STREQ(e.msgId(), Qy::MsgId::Cycle);
    }
    // The refused set left no trace: the slot is still empty and outer gained no reference.
    EXPECT_EQ(qyGetField(leaf, 0, "a"), nullptr);
    EXPECT_EQ(outer->refCount(), 1u);
    // Shared elements are looked through as well: leaf -> sibling -> leaf would close a loop.
    qyArray_tag* sibling = qyCreateCellMatrix(1, 1);
    // leaf now has two parents, mid and sibling, and so two references.
    qySetCell(sibling, 0, leaf);
    EXPECT_EQ(leaf->refCount(), 2u);
    EXPECT_THROW(qySetField(leaf, 0, "b", sibling), Qy::Error);
    // The refused set left sibling with the test, which must free it. That gives back its share of
    // leaf, from 2 to 1.
    qyDestroyArray(sibling);
    EXPECT_EQ(leaf->refCount(), 1u);
}

TEST(QyOwnership, DeepNestingIsFreedWithoutRecursion) {
    qyArray_tag* chain = qyCreateDoubleScalar(0);
    // Deep enough that freeing with one call frame per level could exhaust the stack.
    for (int i = 0; i < 200000; ++i) {
        qyArray_tag* c = qyCreateCellMatrix(1, 1);
        // Each cell takes over the chain built so far, so one reference to the outermost cell is
        // all the test holds at the end.
        qySetCell(c, 0, chain);
        chain = c;
    }
    // One call frees 200001 arrays: the cells and the scalar at the bottom.
    qyDestroyArray(chain);
}

TEST(QyOwnership, DuplicateOfANestedArrayIsIndependent) {
    Owner s = makeStruct();
    qySetField(s.get(), 0, "a", qyCreateString("x"));
    // The copy is deep: its field holds an array of its own with a count of 1, not another
    // reference to the original's.
    Owner copy = matrix::from_tessel(qyDuplicateArray(s.get()));
    qyArray_tag* orig = qyGetField(s.get(), 0, "a");
    qyArray_tag* dup = qyGetField(copy.get(), 0, "a");
    ASSERT_NE(dup, nullptr);
    EXPECT_NE(dup, orig);
    EXPECT_EQ(qyArrayToString(dup), "x");
    EXPECT_EQ(dup->refCount(), 1u);
    // The original goes first, so text still shared with it would be gone when the copy is read
    // below.
    s.reset();
    EXPECT_EQ(qyArrayToString(qyGetField(copy.get(), 0, "a")), "x");
}

TEST(QyHandles, UniqueOwnerMovesIntoASharedPointer) {
    qyArray_tag* raw = qyCreateDoubleScalar(1);
    Owner owner = matrix::from_tessel(raw);
    EXPECT_EQ(raw->refCount(), 1u);
    // The shared pointer adopts the owner's reference and adds none. Adding one would leave the
    // count at 2 with a single holder, and the array would never be freed.
    Shared shared = matrix::to_shared(std::move(owner));
    EXPECT_EQ(owner, nullptr);
    EXPECT_EQ(raw->refCount(), 1u);
    Shared copy = shared;
    EXPECT_EQ(raw->refCount(), 2u);
    shared.reset();
    EXPECT_EQ(copy->refCount(), 1u);
    // Null passes through both: wrapping it gives an empty owner and destroying it does nothing.
    EXPECT_EQ(matrix::from_tessel(nullptr), nullptr);
    qyDestroyArray(nullptr);
}

TEST(QyHandles, ExceptionMessageIsReadAsACopy) {
    Owner ex = matrix::from_tessel(qyCreateObject("TException"));
    qySetProperty(ex.get(), 0, "identifier", qyCreateString("host:fail"));
    qySetProperty(ex.get(), 0, "message", qyCreateString("It failed."));
    // Unlike qyGetField, which lends the stored element, this returns a new array that the caller
    // must free, hence the Owner.
    Owner msg = matrix::from_tessel(qyGetProperty(ex.get(), 0, "message"));
    ASSERT_NE(msg, nullptr);
    EXPECT_EQ(matrix::get_ustring(msg.get()), L"It failed.");
    EXPECT_EQ(msg->refCount(), 1u);
    // No parent slot holds it, so it is not the array stored in the object.
    EXPECT_EQ(msg->parentRefCount(), 0u);
    // A property never set reads as null, but an index past the single object throws.
    EXPECT_EQ(qyGetProperty(ex.get(), 0, "stack"), nullptr);
    EXPECT_THROW(qyGetProperty(ex.get(), 1, "message"), Qy::Error);
    // Replacing a property releases the old value.
    qySetProperty(ex.get(), 0, "message", qyCreateString("Again."));
    // Read anew, because msg is a separate array and does not follow the property.
    Owner again = matrix::from_tessel(qyGetProperty(ex.get(), 0, "message"));
    EXPECT_EQ(qyArrayToString(again.get()), "Again.");
    Owner notObject = matrix::from_tessel(qyCreateDoubleScalar(0));
    EXPECT_THROW(qyGetProperty(notObject.get(), 0, "message"), Qy::Error);
}

} // namespace
