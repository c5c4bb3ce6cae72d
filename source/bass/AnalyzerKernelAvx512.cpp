// The AVX-512 build of the analyzer's per-sample kernel (AnalyzerKernel.inc). It has a file of
// its own for its compiler options (CMakeLists.txt): no contraction into fused multiply-adds,
// which AVX-512 brings with it and GCC would use by default in C++ (a fused c * e + d * x
// rounds differently from the plain form), and GCC's scheduling before register allocation,
// which spreads the long filter and envelope chains of this build better than the default
// order does (about 2.5 ns a tick on a Zen 4 core). The instruction set is chosen per
// function below, so that nothing else in the program is built for AVX-512.
#include "bass/AnalyzerKernels.h"

#include <type_traits>
#include <utility>

#include <immintrin.h>

namespace kelvarin::analyzerKernels
{
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace
{
#define ANALYZER_KERNEL avx512Kernel
#define ANALYZER_KERNEL_WIDTH 8
#include "bass/AnalyzerKernel.inc"
#undef ANALYZER_KERNEL
#undef ANALYZER_KERNEL_WIDTH
} // namespace

void tickAvx512(State& s, Features& f, float left, float right, int channels)
{
    avx512Kernel::tick(s, f, left, right, channels);
}
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
} // namespace kelvarin::analyzerKernels
