/* Forced into C libraries built with the show (-include): their sin, cos,
   tan, atan2, asin and acos become the show's correctly rounded ones. */
#ifndef VESTREL_EXACT_LIBM_H
#define VESTREL_EXACT_LIBM_H

#include <math.h>

#include "core/exact_math.h"

#define sin vestrel_sin
#define cos vestrel_cos
#define tan vestrel_tan
#define atan2 vestrel_atan2
#define asin vestrel_asin
#define acos vestrel_acos

#endif
