#pragma once
// Named wide strings that every source file of the library carries (internal linkage: one copy per
// file). Nothing reads them; they must hold exactly these texts.

#include <string>

namespace CG::HeaderStatics {

static const std::u16string UI = u"UI";
static const std::u16string STAGE = u"STAGE";
static const std::u16string MDL_NAME = u"MDL_NAME";
static const std::u16string PRIORITY = u"PRIORITY";
static const std::u16string ACTION = u"ACTION";
static const std::u16string DOC = u"DOC";

} // namespace CG::HeaderStatics
