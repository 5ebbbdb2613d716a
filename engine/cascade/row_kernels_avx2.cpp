// The row kernels with AVX2: eight windows at a time. This file alone is compiled for
// processors with AVX2; the scan calls it only after asking the processor.
#include "row_kernels_impl.h"

#if defined(__AVX2__)
#include <immintrin.h>

namespace zyta::cascade::row_kernels {
namespace {

// Lane policy for row_kernels_impl.h: eight windows per step. Eight int32 values share one 256-bit
// register, and their doubles are split over two four-lane registers, lo (lanes 0–3) and hi (lanes
// 4–7).
struct Lanes {
    static constexpr int kCount = 8;
    using Ints = __m256i;
    struct Doubles {
        __m256d lo, hi;
    };

    static Ints load(const int32_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }
    static Ints add(Ints a, Ints b) { return _mm256_add_epi32(a, b); }
    static Ints sub(Ints a, Ints b) { return _mm256_sub_epi32(a, b); }

    // Widens the low four int32 lanes into lo and the high four into hi. This is exact, since
    // every int32 fits a double.
    static Doubles to_doubles(Ints v) {
        return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)),
                _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1))};
    }
    static Doubles splat(double v) { return {_mm256_set1_pd(v), _mm256_set1_pd(v)}; }
    static Doubles load_doubles(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
    static void store_doubles(double* p, Doubles v) {
        _mm256_storeu_pd(p, v.lo);
        _mm256_storeu_pd(p + 4, v.hi);
    }
    static Doubles add(Doubles a, Doubles b) {
        return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)};
    }
    static Doubles mul(Doubles a, Doubles b) {
        return {_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)};
    }
    // An ordered, non-signalling less-than: a NaN in either lane gives false, like the scalar
    // comparison.
    static Doubles less(Doubles a, Doubles b) {
        return {_mm256_cmp_pd(a.lo, b.lo, _CMP_LT_OQ), _mm256_cmp_pd(a.hi, b.hi, _CMP_LT_OQ)};
    }
    // XOR with all ones complements each mask lane.
    static Doubles flip(Doubles m) {
        const __m256d ones = _mm256_castsi256_pd(_mm256_set1_epi32(-1));
        return {_mm256_xor_pd(m.lo, ones), _mm256_xor_pd(m.hi, ones)};
    }
    // blendv takes a where the mask lane's sign bit is set and b otherwise. Masks from less and
    // flip are all ones or all zeros, so each lane is chosen whole.
    static Doubles select(Doubles m, Doubles a, Doubles b) {
        return {_mm256_blendv_pd(b.lo, a.lo, m.lo), _mm256_blendv_pd(b.hi, a.hi, m.hi)};
    }
};

void tree_chunks(const ScanTree& t, const int32_t* const (&p)[3], const int32_t* origins,
                 int chunks, const double* norms, double* totals) {
    tree_chunks_with<Lanes>(t, p, origins, chunks, norms, totals);
}

} // namespace

// The scan calls through this pointer only after it finds AVX2 on the processor.
const TreeChunks tree_chunks_avx2 = &tree_chunks;

} // namespace zyta::cascade::row_kernels

#else

namespace zyta::cascade::row_kernels {
// Without AVX2 in this build the pointer is null, and the scan keeps to the baseline kernel.
const TreeChunks tree_chunks_avx2 = nullptr;
} // namespace zyta::cascade::row_kernels

#endif
