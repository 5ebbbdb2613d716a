// The row kernels with the instructions every processor of the family has: SSE2 on x86-64
// (four windows at a time), one window at a time elsewhere.
#include "row_kernels_impl.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zyta::cascade::row_kernels {
namespace {

#if defined(__SSE2__)
// SSE2 lane policy: four windows per step. Four int32 values share one register, and their doubles
// sit in two two-lane registers, lo (lanes 0–1) and hi (lanes 2–3).
struct Lanes {
    static constexpr int kCount = 4;
    using Ints = __m128i;
    struct Doubles {
        __m128d lo, hi;
    };

    static Ints load(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
    static Ints add(Ints a, Ints b) { return _mm_add_epi32(a, b); }
    static Ints sub(Ints a, Ints b) { return _mm_sub_epi32(a, b); }

    static Doubles to_doubles(Ints v) {
        // _mm_cvtepi32_pd converts only the two low lanes, so the shuffle first moves lanes 2 and
        // 3 down to form hi.
        return {_mm_cvtepi32_pd(v), _mm_cvtepi32_pd(_mm_shuffle_epi32(v, _MM_SHUFFLE(3, 2, 3, 2)))};
    }
    static Doubles splat(double v) { return {_mm_set1_pd(v), _mm_set1_pd(v)}; }
    static Doubles load_doubles(const double* p) { return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)}; }
    static void store_doubles(double* p, Doubles v) {
        _mm_storeu_pd(p, v.lo);
        _mm_storeu_pd(p + 2, v.hi);
    }
    static Doubles add(Doubles a, Doubles b) { return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)}; }
    static Doubles mul(Doubles a, Doubles b) { return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)}; }
    // cmplt is an ordered compare, so a NaN gives false as the scalar < does.
    static Doubles less(Doubles a, Doubles b) { return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)}; }
    static Doubles flip(Doubles m) {
        const __m128d ones = _mm_castsi128_pd(_mm_set1_epi32(-1));
        return {_mm_xor_pd(m.lo, ones), _mm_xor_pd(m.hi, ones)};
    }
    // SSE2 has no blend instruction. (m & a) | (~m & b) picks a where the mask lane is all ones
    // and b where it is all zeros.
    static __m128d pick(__m128d m, __m128d a, __m128d b) {
        return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
    }
    static Doubles select(Doubles m, Doubles a, Doubles b) {
        return {pick(m.lo, a.lo, b.lo), pick(m.hi, a.hi, b.hi)};
    }
};
#else
// Scalar policy for builds without SSE2: one window per step. Masks are plain doubles, so flip and
// select test against 0.0.
struct Lanes {
    static constexpr int kCount = 1;
    using Ints = int32_t;
    using Doubles = double;

    // kCount 1 divides kChunk 8, as the static_assert in tree_chunks_with requires, so every lane
    // of a chunk is still visited.
    static Ints load(const int32_t* p) { return *p; }
    static Ints add(Ints a, Ints b) { return a + b; }
    static Ints sub(Ints a, Ints b) { return a - b; }
    static Doubles to_doubles(Ints v) { return double(v); }
    static Doubles splat(double v) { return v; }
    static Doubles load_doubles(const double* p) { return *p; }
    static void store_doubles(double* p, Doubles v) { *p = v; }
    static Doubles add(Doubles a, Doubles b) { return a + b; }
    static Doubles mul(Doubles a, Doubles b) { return a * b; }
    // Masks are 1.0 or 0.0 here.
    static Doubles less(Doubles a, Doubles b) { return a < b ? 1.0 : 0.0; }
    static Doubles flip(Doubles m) { return m != 0.0 ? 0.0 : 1.0; }
    static Doubles select(Doubles m, Doubles a, Doubles b) { return m != 0.0 ? a : b; }
};
#endif

} // namespace

// Built over whichever policy this build chose. The scan uses it when AVX2 is unavailable or
// set_row_lanes asks for it, and then evaluates a chunk side by side only with at least four live
// windows.
void tree_chunks_baseline(const ScanTree& t, const int32_t* const (&p)[3], const int32_t* origins,
                          int chunks, const double* norms, double* totals) {
    tree_chunks_with<Lanes>(t, p, origins, chunks, norms, totals);
}

} // namespace zyta::cascade::row_kernels
