#pragma once
// C++ handles on host arrays: a unique owner that destroys the array, its move into a shared
// intrusive pointer, and the text of a char array as a wide string.

#include <memory>
#include <string>

#include <boost/intrusive_ptr.hpp>

#include "qy/qyarray.hpp"

namespace matrix {

namespace detail {
struct qyDestroy_deleter {
    void operator()(const qyArray_tag* aArray) const noexcept;
};
} // namespace detail

using unique_qyarray_ptr = std::unique_ptr<qyArray_tag, detail::qyDestroy_deleter>;

// Takes over the caller's reference to aArray (null gives an empty owner).
unique_qyarray_ptr from_tessel(qyArray_tag* aArray);

// Moves the owner's reference into a shared pointer; the owner is left empty.
boost::intrusive_ptr<const qyArray_tag> to_shared(unique_qyarray_ptr&& aOwner);

// The units of a char array as wide text (surrogate pairs joined); Qy::Error BadClass for other classes.
std::wstring get_ustring(const qyArray_tag* aArray);

} // namespace matrix
