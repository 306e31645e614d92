#pragma once
// Number of elements of the colon vector start:step:end as the host language counts it.

#include "qy/qyarray.hpp"

// For qyDOUBLE_CLASS the operands are taken as doubles, for qySINGLE_CLASS as floats and counted in
// single precision; for the integer classes they are first rounded to the nearest integer (NaN to 0), start
// and end saturated to the class's range. Any other class throws Qy::Error BadClass.
//  - a zero step, or a step that points away from end, gives 0;
//  - a NaN operand gives 1 (the vector is the single NaN);
//  - an infinite step towards end gives 1 (start alone); an infinite start or end with a finite step
//    gives +Inf, unless start and end are the same infinity (1);
//  - otherwise floor((end - start) / step) + 1, where an end that a non-integer step misses by rounding
//    error only (within 2 eps max(|start|, |end|)) still counts.
double qyColonop_size(double aStart, double aStep, double aEnd, qyClassID aClass);
