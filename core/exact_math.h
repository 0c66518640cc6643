/* Sine, cosine, tangent and the inverse functions with the same bits on
   every platform: each is evaluated in double-double arithmetic (about 104
   bits) and rounded once to the nearest double, so the result is the
   correctly rounded value. The C libraries of different systems differ in
   the last bit for a few percent of arguments; the show's tables and
   animations use these instead, so that every build draws the same pixels.
   Plain IEEE double arithmetic only (no fused multiply-add, no long double).
   Callable from C, so that the libraries the show links can use them too. */
#ifndef VESTREL_EXACT_MATH_H
#define VESTREL_EXACT_MATH_H

#ifdef __cplusplus
extern "C" {
#endif

double vestrel_sin(double x);
double vestrel_cos(double x);
double vestrel_tan(double x);
double vestrel_atan2(double y, double x);
double vestrel_asin(double x);
double vestrel_acos(double x);

/* sin and cos by the double-double evaluation alone: the reference that
   the quick path of vestrel_sin and vestrel_cos must equal on every
   argument (they fall back to these where they cannot prove the rounding). */
double vestrel_sin_dd(double x);
double vestrel_cos_dd(double x);

#ifdef __cplusplus
}
#endif

#endif
