#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelvarin
{
// Two doubles worked side by side, lane 0 and lane 1 (the left and right channel of a frame).
// Every operation is the IEEE operation on each lane alone, rounded as plain double code
// rounds it (SSE2 packed doubles; without SSE2, the plain form: two doubles), so code written
// once for `double` and for `DoublePair` gives each lane the bits the plain code gives.
struct DoublePair
{
#if defined(__SSE2__)
    __m128d v;

    static DoublePair load(const double* p)
    {
        return {_mm_loadu_pd(p)};
    }
    void store(double* p) const
    {
        _mm_storeu_pd(p, v);
    }
    static DoublePair both(double x)
    {
        return {_mm_set1_pd(x)};
    }
    static DoublePair of(double lane0, double lane1)
    {
        return {_mm_set_pd(lane1, lane0)};
    }
    double lane0() const
    {
        return _mm_cvtsd_f64(v);
    }
    double lane1() const
    {
        return _mm_cvtsd_f64(_mm_unpackhi_pd(v, v));
    }

    friend DoublePair operator+(DoublePair a, DoublePair b)
    {
        return {_mm_add_pd(a.v, b.v)};
    }
    friend DoublePair operator-(DoublePair a, DoublePair b)
    {
        return {_mm_sub_pd(a.v, b.v)};
    }
    friend DoublePair operator*(DoublePair a, DoublePair b)
    {
        return {_mm_mul_pd(a.v, b.v)};
    }
    friend DoublePair operator/(DoublePair a, DoublePair b)
    {
        return {_mm_div_pd(a.v, b.v)};
    }
    friend DoublePair sqrt(DoublePair a)
    {
        return {_mm_sqrt_pd(a.v)};
    }
#else
    double v[2];

    static DoublePair load(const double* p)
    {
        return {{p[0], p[1]}};
    }
    void store(double* p) const
    {
        p[0] = v[0];
        p[1] = v[1];
    }
    static DoublePair both(double x)
    {
        return {{x, x}};
    }
    static DoublePair of(double lane0, double lane1)
    {
        return {{lane0, lane1}};
    }
    double lane0() const
    {
        return v[0];
    }
    double lane1() const
    {
        return v[1];
    }

    friend DoublePair operator+(DoublePair a, DoublePair b)
    {
        return {{a.v[0] + b.v[0], a.v[1] + b.v[1]}};
    }
    friend DoublePair operator-(DoublePair a, DoublePair b)
    {
        return {{a.v[0] - b.v[0], a.v[1] - b.v[1]}};
    }
    friend DoublePair operator*(DoublePair a, DoublePair b)
    {
        return {{a.v[0] * b.v[0], a.v[1] * b.v[1]}};
    }
    friend DoublePair operator/(DoublePair a, DoublePair b)
    {
        return {{a.v[0] / b.v[0], a.v[1] / b.v[1]}};
    }
    friend DoublePair sqrt(DoublePair a)
    {
        return {{std::sqrt(a.v[0]), std::sqrt(a.v[1])}};
    }
#endif

    double lane(int i) const
    {
        return i == 0 ? lane0() : lane1();
    }

    friend DoublePair operator+(DoublePair a, double b)
    {
        return a + both(b);
    }
    friend DoublePair operator-(DoublePair a, double b)
    {
        return a - both(b);
    }
    friend DoublePair operator*(DoublePair a, double b)
    {
        return a * both(b);
    }
    friend DoublePair operator/(DoublePair a, double b)
    {
        return a / both(b);
    }
    friend DoublePair operator+(double a, DoublePair b)
    {
        return both(a) + b;
    }
    friend DoublePair operator-(double a, DoublePair b)
    {
        return both(a) - b;
    }
    friend DoublePair operator*(double a, DoublePair b)
    {
        return both(a) * b;
    }
    DoublePair& operator+=(DoublePair b)
    {
        return *this = *this + b;
    }
};
} // namespace kelvarin
