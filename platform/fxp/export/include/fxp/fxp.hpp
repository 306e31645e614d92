#pragma once

// The whole fixed-point layer.
#include "fxp/bool3.hpp"
#include "fxp/castoracle.hpp"
#include "fxp/datatype.hpp"
#include "fxp/datatypeprop.hpp"
#include "fxp/datavalue.hpp"
#include "fxp/exception.hpp"
#include "fxp/hwwordlengths.hpp"
#include "fxp/mathcontrol.hpp"
#include "fxp/mathmode.hpp"
#include "fxp/netslope.hpp"
#include "fxp/overcoat.hpp"
