// Row kernels: one tree of a prepared cascade evaluated over neighbouring windows of one
// grid row side by side. The windows' corners lie next to each other in memory, so each
// corner of a feature is one short run of memory for all of them. Every lane
// does exactly the arithmetic of the one-window code (the same operations in the same
// order, each rounded as a double), so a window's result does not depend on the way it was
// evaluated.
#pragma once

#include <cstdint>
#include <zyta/cascade/scaled_cascade.h>

namespace zyta::cascade::row_kernels {

// Windows are taken in chunks of kChunk windows side by side in memory: window l of chunk j
// has its corner at integral offset origins[j] + l (in an integral image whose layout puts
// them there, see IntegralSet::parity_sum). `norms` and `totals` hold kChunk values per
// chunk; lanes whose window does not exist compute nonsense that nobody reads (the integral
// images have room behind them for the reads).
inline constexpr int kChunk = 8;

// Adds the leaf that stump, pair or triple tree `t` gives each window of `chunks` chunks to
// its total: `p[k]` is the integral image of node k (upright or tilted), `norms` holds each
// window's variance normalisation.
using TreeChunks = void (*)(const ScanTree& t, const int32_t* const (&p)[3],
                            const int32_t* origins, int chunks, const double* norms,
                            double* totals);

// With the baseline instructions of the processor family.
void tree_chunks_baseline(const ScanTree& t, const int32_t* const (&p)[3], const int32_t* origins,
                          int chunks, const double* norms, double* totals);
// With 256-bit vectors (x86-64 with AVX2 only; null elsewhere).
extern const TreeChunks tree_chunks_avx2;

} // namespace zyta::cascade::row_kernels
