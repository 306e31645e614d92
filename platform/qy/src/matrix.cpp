#include "qy/matrix.hpp"

#include "qychars.hpp"

namespace matrix {

void detail::qyDestroy_deleter::operator()(const qyArray_tag* aArray) const noexcept {
    intrusive_ptr_release(aArray);
}

unique_qyarray_ptr from_tessel(qyArray_tag* aArray) {
    return unique_qyarray_ptr(aArray);
}

boost::intrusive_ptr<const qyArray_tag> to_shared(unique_qyarray_ptr&& aOwner) {
    // The owner's reference moves over: no reference is added.
    return boost::intrusive_ptr<const qyArray_tag>(aOwner.release(), false);
}

std::wstring get_ustring(const qyArray_tag* aArray) {
    return Qy::detail::charsToWide(aArray);
}

} // namespace matrix
