// Correctly rounded sin, cos, tan, atan2, asin and acos in double-double
// arithmetic. Arguments of sin, cos and tan are reduced by pi/2 held in four
// doubles (212 bits) with exact products; the reduced angle (|r| <= ~pi/4)
// goes through Taylor series in double-double, evaluated by Horner's rule
// with coefficients made once from exact divisions. atan2 halves its angle
// three times (z / (1 + sqrt(1 + z^2))) before its series. The last step
// rounds the double-double sum once to the nearest double.
//
// sin and cos first try a quick evaluation: the reduced angle splits into a
// table point i/128 and a remainder t (|t| <= 1/256), and the addition
// theorem gives the value as the table's sine or cosine plus terms in t,
// the leading product exact and the small terms in double. Its error is
// below 2^-65 of the result (the analysis is at quick_sine), so when the
// value widened by 2^-61 of itself still rounds to one double, that double
// is the correctly rounded result, the one the double-double path gives;
// otherwise (under one argument in a hundred) the double-double path runs.
#include "core/exact_math.h"

#include <cmath>

namespace {

struct DD {
    double hi;
    double lo;
};

// a + b exactly, as hi + lo.
inline DD two_sum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// a + b exactly when |a| >= |b|.
inline DD fast_two_sum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// Veltkamp split into two halves of 26 bits each.
inline void split(double a, double& hi, double& lo)
{
    const double c = 134217729.0 * a;  // 2^27 + 1
    hi = c - (c - a);
    lo = a - hi;
}

// a * b exactly (Dekker), as hi + lo.
inline DD two_prod(double a, double b)
{
    const double p = a * b;
    double ah, al, bh, bl;
    split(a, ah, al);
    split(b, bh, bl);
    return {p, ((ah * bh - p) + ah * bl + al * bh) + al * bl};
}

inline DD neg(DD a) { return {-a.hi, -a.lo}; }

inline DD add(DD a, DD b)
{
    DD s = two_sum(a.hi, b.hi);
    const DD t = two_sum(a.lo, b.lo);
    s.lo += t.hi;
    s = fast_two_sum(s.hi, s.lo);
    s.lo += t.lo;
    return fast_two_sum(s.hi, s.lo);
}

inline DD sub(DD a, DD b) { return add(a, neg(b)); }

inline DD mul(DD a, DD b)
{
    DD p = two_prod(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fast_two_sum(p.hi, p.lo);
}

inline DD mul_d(DD a, double b)
{
    DD p = two_prod(a.hi, b);
    p.lo += a.lo * b;
    return fast_two_sum(p.hi, p.lo);
}

inline DD div(DD a, DD b)
{
    const double q1 = a.hi / b.hi;
    DD r = sub(a, mul_d(b, q1));
    const double q2 = r.hi / b.hi;
    r = sub(r, mul_d(b, q2));
    const double q3 = r.hi / b.hi;
    return add(fast_two_sum(q1, q2), DD{q3, 0.0});
}

inline DD sqrt_dd(DD a)
{
    if (a.hi <= 0.0)
        return {0.0, 0.0};
    const double s = std::sqrt(a.hi);
    const DD r = sub(a, two_prod(s, s));
    return fast_two_sum(s, r.hi / (2.0 * s));
}

// The nearest double to the double-double value.
inline double round_dd(DD a) { return a.hi + a.lo; }

// pi/2 = c0 + c1 + c2 + c3 to 212 bits; pi and pi/2 as double-doubles.
constexpr double half_pi_0 = 0x1.921fb54442d18p+0;
constexpr double half_pi_1 = 0x1.1a62633145c07p-54;
constexpr double half_pi_2 = -0x1.f1976b7ed8fbcp-110;
constexpr double half_pi_3 = 0x1.4cf98e804177dp-164;
constexpr DD half_pi = {half_pi_0, half_pi_1};
constexpr DD pi = {0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};
constexpr double two_over_pi = 0x1.45f306dc9c883p-1;

// Above this the quadrant count no longer fits the exact reduction; the
// show's angles stay far below it.
constexpr double reduction_limit = 0x1p30;

constexpr int sin_terms = 16;   // up to r^31: below 2^-110 for |r| <= 0.8
constexpr int atan_terms = 17;  // up to z^33: below 2^-110 for z <= tan(pi/32)

struct Coefficients {
    DD sin_c[sin_terms];    // (-1)^n / (2n+1)!
    DD cos_c[sin_terms];    // (-1)^n / (2n)!
    DD atan_c[atan_terms];  // (-1)^n / (2n+1)

    Coefficients()
    {
        DD factorial_inverse = {1.0, 0.0};  // 1 / m!
        for (int m = 0; m < 2 * sin_terms; ++m) {
            if (m > 0)
                factorial_inverse = div(factorial_inverse, DD{static_cast<double>(m), 0.0});
            const DD signed_value = (m / 2) % 2 ? neg(factorial_inverse) : factorial_inverse;
            if (m % 2)
                sin_c[m / 2] = signed_value;
            else
                cos_c[m / 2] = signed_value;
        }
        for (int n = 0; n < atan_terms; ++n) {
            const DD inverse = div(DD{1.0, 0.0}, DD{static_cast<double>(2 * n + 1), 0.0});
            atan_c[n] = n % 2 ? neg(inverse) : inverse;
        }
    }
};

const Coefficients& coefficients()
{
    static const Coefficients c;
    return c;
}

// sum of c[n] * z^n for n < count, by Horner's rule.
DD horner(const DD* c, int count, DD z)
{
    DD sum = c[count - 1];
    for (int n = count - 2; n >= 0; --n)
        sum = add(mul(sum, z), c[n]);
    return sum;
}

struct Reduced {
    DD r;          // x - k * pi/2
    int quadrant;  // k mod 4
};

Reduced reduce(double x)
{
    const double k = std::nearbyint(x * two_over_pi);
    // Each k * c_i is exact as a double-double; x - k * c0 cancels exactly.
    const DD p0 = two_prod(k, half_pi_0);
    DD r = two_sum(x, -p0.hi);
    r = add(r, DD{-p0.lo, 0.0});
    r = sub(r, two_prod(k, half_pi_1));
    r = sub(r, two_prod(k, half_pi_2));
    r = sub(r, two_prod(k, half_pi_3));
    const long long kk = static_cast<long long>(k);
    return {r, static_cast<int>(kk & 3)};
}

DD sin_kernel(DD r) { return mul(horner(coefficients().sin_c, sin_terms, mul(r, r)), r); }

DD cos_kernel(DD r) { return horner(coefficients().cos_c, sin_terms, mul(r, r)); }

// atan(z) for 0 <= z <= 1.
DD atan_kernel(DD z)
{
    const DD one = {1.0, 0.0};
    for (int i = 0; i < 3; ++i)
        z = div(z, add(one, sqrt_dd(add(one, mul(z, z)))));
    const DD s = mul(horner(coefficients().atan_c, atan_terms, mul(z, z)), z);
    return mul_d(s, 8.0);
}

// atan2 of two finite double-doubles, not both zero.
double atan2_dd(DD y, DD x)
{
    const bool y_negative = y.hi < 0.0;
    const bool x_negative = x.hi < 0.0;
    const DD ay = y_negative ? neg(y) : y;
    const DD ax = x_negative ? neg(x) : x;
    DD a;
    if (ay.hi <= ax.hi)
        a = atan_kernel(div(ay, ax));
    else
        a = sub(half_pi, atan_kernel(div(ax, ay)));
    if (x_negative)
        a = sub(pi, a);
    const double result = round_dd(a);
    return y_negative ? -result : result;
}

// 1 - x^2 as a double-double (|x| <= 1).
DD one_minus_square(double x) { return sub(DD{1.0, 0.0}, two_prod(x, x)); }

// ---- The quick path of sin and cos -------------------------------------

// pi/2 = quick_pi_1 + quick_pi_2 + quick_pi_3 + (under 2^-130): the first two
// have 37 significant bits, so k times either is exact for |k| < 2^16.
constexpr double quick_pi_1 = 0x1.921fb5444p+0;
constexpr double quick_pi_2 = 0x1.68c234c4cp-39;
constexpr double quick_pi_3 = 0x1.98a2e03707345p-77;
constexpr double quick_limit = 0x1p16;       // |x| below: |k| < 2^16
constexpr double quick_smallest = 0x1p-100;  // |x| above: no term underflows
constexpr double quick_bound = 0x1p-61;      // relative error allowed for
constexpr int quick_points = 102;            // i/128 for |r| <= pi/4 + 2^-36

// x + 0x1.8p52 - 0x1.8p52 rounds x to an integer, ties to even, for
// |x| < 2^51 (round-to-nearest arithmetic, as everywhere in the show).
inline double round_to_integer(double x)
{
    const double shift = 0x1.8p52;
    return (x + shift) - shift;
}

struct QuickTable {
    DD sin_at[quick_points];  // sin(i/128), cos(i/128) by the double-double
    DD cos_at[quick_points];  // kernels (error below 2^-100)

    QuickTable()
    {
        for (int i = 0; i < quick_points; ++i) {
            const DD a = {i / 128.0, 0.0};
            sin_at[i] = sin_kernel(a);
            cos_at[i] = cos_kernel(a);
        }
    }
};

const QuickTable& quick_table()
{
    static const QuickTable table;
    return table;
}

// The outcome of a quick evaluation: the value, or ok false when its
// rounding is not proved.
struct Quick {
    double value;
    bool ok;
};

// Rounds hi + lo (|lo| <= half a unit of hi) when every value within
// quick_bound of it rounds to the same double.
inline Quick proved(double hi, double lo)
{
    const DD y = fast_two_sum(hi, lo);
    const double e = std::fabs(y.hi) * quick_bound;
    return {y.hi, y.hi + (y.lo + e) == y.hi && y.hi + (y.lo - e) == y.hi};
}

// sin (want_cos false) or cos (true) of the angle r_hi + r_lo, 0 <= r_hi <=
// pi/4 + 2^-36, |r_lo| <= half a unit of r_hi.
//
// With a = i/128 nearest r_hi, S + C = the table's sin a, cos a (each a
// double-double) and t = t_hi + t_lo = r - a (t_hi = r_hi - a is exact,
// |t_hi| <= 2^-8, t_lo = r_lo):
//   sin r = S + C t_hi + (C - S t_hi) t_lo + S (cos t_hi - 1) + C (sin t_hi - t_hi)
//   cos r = C - S t_hi - (S + C t_hi) t_lo + C (cos t_hi - 1) - S (sin t_hi - t_hi)
// up to C t^2 t_lo / 2 (below 2^-70 of the result). S_hi + C_hi t_hi is
// summed exactly (exact product, exact sum); the rest, below 2^-16 of the
// result, in double. Error budget, relative to the result (which is at least
// half of S and of C for sin, 0.7 for cos): the series cos t - 1 to t^6 and
// sin t - t to t^7 are short by under 2^-79; their evaluation and products
// err by under 4 * 2^-53 of terms below 2^-17 and 2^-18.6 of the result
// (2^-67, 2^-69.6); the seven-term sum of small parts by under 6 * 2^-53 of
// 2^-16 (2^-66.4); the table by 2^-100, the reduction by 2^-85. Total under
// 2^-65, so quick_bound = 2^-61 leaves a factor 16 for what the analysis
// missed (and for the double-double path's own error, near 2^-100).
inline Quick quick_sine(double r_hi, double r_lo, bool want_cos)
{
    const QuickTable& table = quick_table();
    const int i = static_cast<int>(r_hi * 128.0 + 0.5);
    const double t = r_hi - i * (1.0 / 128.0);  // exact (Sterbenz for i > 0)
    const DD s_a = table.sin_at[i];
    const DD c_a = table.cos_at[i];
    const double t2 = t * t;
    const double cos_m1 = t2 * (-0.5 + t2 * (1.0 / 24.0 + t2 * (-1.0 / 720.0)));
    const double sin_mt = t * t2 * (-1.0 / 6.0 + t2 * (1.0 / 120.0 + t2 * (-1.0 / 5040.0)));
    if (!want_cos) {
        const DD p = two_prod(c_a.hi, t);
        const DD h = two_sum(s_a.hi, p.hi);
        const double small = c_a.hi * sin_mt + s_a.hi * cos_m1 + (c_a.hi - s_a.hi * t) * r_lo +
                             c_a.lo * t + s_a.lo + p.lo + h.lo;
        return proved(h.hi, small);
    }
    const DD p = two_prod(s_a.hi, t);
    const DD h = two_sum(c_a.hi, -p.hi);
    const double small = -(s_a.hi * sin_mt) + c_a.hi * cos_m1 - (s_a.hi + c_a.hi * t) * r_lo -
                         s_a.lo * t + c_a.lo - p.lo + h.lo;
    return proved(h.hi, small);
}

// sin x (want_cos false) or cos x by the quick path.
Quick quick_sin_cos(double x, bool want_cos)
{
    const double ax = std::fabs(x);
    if (!(ax < quick_limit) || ax < quick_smallest)
        return {0.0, false};
    const double k = round_to_integer(x * two_over_pi);
    double r_hi = x;
    double r_lo = 0.0;
    if (k != 0.0) {
        // x - k pi/2: both products exact, both differences exact by two_sum.
        const DD a = two_sum(x, -(k * quick_pi_1));
        const DD b = two_sum(a.hi, -(k * quick_pi_2));
        const double lo = (a.lo + b.lo) - k * quick_pi_3;
        if (!(std::fabs(b.hi) >= 0x1p-20))
            return {0.0, false};  // near a multiple of pi/2: too few bits left
        const DD r = fast_two_sum(b.hi, lo);
        r_hi = r.hi;
        r_lo = r.lo;
    }
    // sin x = (sin r, cos r, -sin r, -cos r) by quadrant, cos x one ahead.
    const int quadrant = (static_cast<int>(static_cast<long long>(k) & 3) + (want_cos ? 1 : 0)) & 3;
    const bool negative_r = r_hi < 0.0;
    if (negative_r) {
        r_hi = -r_hi;
        r_lo = -r_lo;
    }
    Quick q = quick_sine(r_hi, r_lo, quadrant & 1);
    // sin r is odd in r, cos r even; quadrants 2 and 3 negate.
    const bool negate = ((quadrant & 1) == 0 && negative_r) != (quadrant >= 2);
    if (negate)
        q.value = -q.value;
    return q;
}

}  // namespace

extern "C" {

double vestrel_sin(double x)
{
    const Quick q = quick_sin_cos(x, false);
    return q.ok ? q.value : vestrel_sin_dd(x);
}

double vestrel_cos(double x)
{
    const Quick q = quick_sin_cos(x, true);
    return q.ok ? q.value : vestrel_cos_dd(x);
}

double vestrel_sin_dd(double x)
{
    if (!(std::fabs(x) < reduction_limit))
        return std::isfinite(x) ? std::sin(x) : x - x;
    if (x == 0.0)
        return x;
    const Reduced red = reduce(x);
    switch (red.quadrant) {
    case 0: return round_dd(sin_kernel(red.r));
    case 1: return round_dd(cos_kernel(red.r));
    case 2: return -round_dd(sin_kernel(red.r));
    default: return -round_dd(cos_kernel(red.r));
    }
}

double vestrel_cos_dd(double x)
{
    if (!(std::fabs(x) < reduction_limit))
        return std::isfinite(x) ? std::cos(x) : x - x;
    const Reduced red = reduce(x);
    switch (red.quadrant) {
    case 0: return round_dd(cos_kernel(red.r));
    case 1: return -round_dd(sin_kernel(red.r));
    case 2: return -round_dd(cos_kernel(red.r));
    default: return round_dd(sin_kernel(red.r));
    }
}

double vestrel_tan(double x)
{
    if (!(std::fabs(x) < reduction_limit))
        return std::isfinite(x) ? std::tan(x) : x - x;
    if (x == 0.0)
        return x;
    const Reduced red = reduce(x);
    const DD s = sin_kernel(red.r);
    const DD c = cos_kernel(red.r);
    return red.quadrant % 2 ? -round_dd(div(c, s)) : round_dd(div(s, c));
}

double vestrel_atan2(double y, double x)
{
    // Zeros, infinities and NaNs have exact answers in every C library.
    if (!std::isfinite(x) || !std::isfinite(y) || x == 0.0 || y == 0.0)
        return std::atan2(y, x);
    // Keep the exact products clear of overflow and underflow; scaling both
    // by a power of two leaves the angle as it is.
    const double big = std::fmax(std::fabs(x), std::fabs(y));
    if (big > 0x1p900) {
        x *= 0x1p-600;
        y *= 0x1p-600;
    } else if (big < 0x1p-900) {
        x *= 0x1p600;
        y *= 0x1p600;
    }
    return atan2_dd(DD{y, 0.0}, DD{x, 0.0});
}

double vestrel_asin(double x)
{
    if (!(std::fabs(x) < 1.0) || x == 0.0)
        return std::asin(x);  // +-1, NaN, out of range, signed zero
    return atan2_dd(DD{x, 0.0}, sqrt_dd(one_minus_square(x)));
}

double vestrel_acos(double x)
{
    if (!(std::fabs(x) < 1.0))
        return std::acos(x);  // +-1, NaN, out of range
    return atan2_dd(sqrt_dd(one_minus_square(x)), DD{x, 0.0});
}

}  // extern "C"
