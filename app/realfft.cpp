#include "realfft.h"

#include <fftw3.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Qt's drawing code (QValueAxis::setRange, for one) can return with the upper
// halves of the YMM registers in use. On cores that penalise legacy SSE code in
// that state, FFTW's trigonometry while planning, and its non-VEX codelets,
// then run several times slower; so the state is cleared before entering FFTW.
#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx"))) void zeroUpperHalves()
{
    _mm256_zeroupper();
}

void clearUpperVectorState()
{
    static const bool hasAvx = __builtin_cpu_supports("avx");
    if (hasAvx)
        zeroUpperHalves();
}
#else
void clearUpperVectorState() {}
#endif

// One FFTW_ESTIMATE plan per length, in place, made on first use and kept for the
// life of the process. FFTW's planner is not thread-safe: every plan is made, and
// the cache read, under `mutex`; executing a plan on other arrays of the same
// alignment (fftw_execute_dft_r2c) is safe from any thread.
//
// Why FFTW_ESTIMATE: FFTW_MEASURE plans from 0.4 s (16384) to well over a minute
// (2^22) on first use, and no session has enough trials to win that back; in
// place, the ESTIMATE plans run as fast as the MEASURE ones up to 2^19 and about
// 1.6 times slower at 2^22 (bench/analysis, BM_AmplitudeSpectrum).
//
// Wisdom that the system keeps (/etc/fftw/wisdom, written by fftw-wisdom, for
// example `fftw-wisdom -m -o /etc/fftw/wisdom rif4194304` for 60 s sounds) is
// read first: ESTIMATE plans then take the measured plans it holds, at no
// planning cost. Without it nothing changes.
class PlanCache
{
public:
    PlanCache() { fftw_import_system_wisdom(); }

    ~PlanCache()
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (fftw_plan &plan : plans)
            if (plan)
                fftw_destroy_plan(plan);
    }

    // The plan for `length` (a valid length), made on `buffer` of length + 2
    // doubles if there is none yet; null if FFTW cannot plan it.
    fftw_plan planFor(qint64 length, double *buffer)
    {
        int log2 = 0;
        while ((qint64(1) << log2) < length)
            ++log2;
        std::lock_guard<std::mutex> lock(mutex);
        fftw_plan &plan = plans[static_cast<size_t>(log2)];
        if (!plan) {
            clearUpperVectorState();
            // ESTIMATE leaves the buffer as it is.
            plan = fftw_plan_dft_r2c_1d(static_cast<int>(length), buffer,
                                        reinterpret_cast<fftw_complex *>(buffer), FFTW_ESTIMATE);
        }
        return plan;
    }

private:
    std::mutex mutex;
    std::array<fftw_plan, 31> plans{}; // index: log2 of the length
};

PlanCache &planCache()
{
    static PlanCache cache;
    return cache;
}

// Work buffers of 2 MiB and more are mapped afresh for each transform, aligned to
// and backed by huge pages where the system allows: a few dozen page faults
// instead of thousands (about 4 of 25 ms at 2^22). Both kinds are aligned as
// FFTW's plans expect.
constexpr size_t kHugePage = size_t(2) << 20;

double *allocateBuffer(size_t doubles)
{
    const size_t bytes = doubles * sizeof(double);
    if (bytes < kHugePage)
        return fftw_alloc_real(doubles);
    const size_t span = bytes + kHugePage;
    void *mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        return nullptr;
    // Keep the huge-page-aligned part and give back the slack on both sides.
    char *begin = static_cast<char *>(mapped);
    char *aligned = reinterpret_cast<char *>(
        (reinterpret_cast<uintptr_t>(begin) + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1));
    if (aligned > begin)
        munmap(begin, static_cast<size_t>(aligned - begin));
    char *end = aligned + bytes;
    const size_t tail = static_cast<size_t>(begin + span - end);
    if (tail > 0)
        munmap(end, tail);
#ifdef MADV_HUGEPAGE
    madvise(aligned, bytes, MADV_HUGEPAGE); // a hint: without it the buffer works the same
#endif
    return reinterpret_cast<double *>(aligned);
}

void releaseBuffer(double *buffer, size_t doubles)
{
    if (!buffer)
        return;
    const size_t bytes = doubles * sizeof(double);
    if (bytes < kHugePage)
        fftw_free(buffer);
    else
        munmap(buffer, bytes);
}

// amplitudes[k] = |bins[k]| / divisor for k = 1..count-1. AVX2 doubles the
// width of the square roots and divisions where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void magnitudes(const std::complex<double> *bins, qint64 count, double divisor, double *amplitudes)
{
    for (qint64 k = 1; k < count; ++k) {
        const double re = bins[k].real();
        const double im = bins[k].imag();
        amplitudes[k] = std::sqrt(re * re + im * im) / divisor;
    }
}

size_t bufferDoubles(qint64 length)
{
    return static_cast<size_t>(length) + 2;
}

} // namespace

bool RealFft::isValidLength(qint64 length)
{
    return length >= 1 && length <= maxLength && (length & (length - 1)) == 0;
}

RealFft::RealFft(qint64 length)
{
    if (!isValidLength(length))
        return;
    m_buffer = allocateBuffer(bufferDoubles(length));
    if (!m_buffer)
        return;
    m_bufferLength = length;
    m_plan = planCache().planFor(length, m_buffer);
    if (m_plan)
        m_length = length;
}

RealFft::~RealFft()
{
    releaseBuffer(m_buffer, bufferDoubles(m_bufferLength));
}

const std::complex<double> *RealFft::bins(const double *input, qint64 count)
{
    if (!m_plan)
        return nullptr;
    const qint64 n = m_length;
    const qint64 used = std::clamp<qint64>(count, 0, n);
    if (used > 0)
        std::memcpy(m_buffer, input, static_cast<size_t>(used) * sizeof(double));
    std::fill(m_buffer + used, m_buffer + n, 0.0);
    clearUpperVectorState();
    auto *spectrum = reinterpret_cast<fftw_complex *>(m_buffer);
    fftw_execute_dft_r2c(m_plan, m_buffer, spectrum);
    // fftw_complex and std::complex<double> share their layout.
    return reinterpret_cast<const std::complex<double> *>(spectrum);
}

bool RealFft::forward(const double *input, double *output)
{
    const std::complex<double> *x = bins(input, m_length);
    if (!x)
        return false;
    const qint64 half = m_length / 2;
    for (qint64 k = 0; k <= half; ++k)
        output[k] = x[k].real();
    for (qint64 k = 1; k < half; ++k)
        output[half + k] = -x[k].imag();
    return true;
}

bool amplitudeSpectrum(const QList<double> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes)
{
    const qint64 half = nFFT / 2;
    if (!RealFft::isValidLength(nFFT) || (half > 0 && nPoints / 2 < 1)) {
        amplitudes.resize(0);
        return false;
    }
    if (half == 0) {
        amplitudes.resize(0);
        return true;
    }
    RealFft fft(nFFT);
    const std::complex<double> *x = fft.bins(samples.constData(), samples.size());
    if (!x) {
        amplitudes.resize(0);
        return false;
    }
    amplitudes.resize(half);
    double *a = amplitudes.data();
    const double divisor = static_cast<double>(nPoints / 2);
    a[0] = std::abs(x[0].real()) / divisor;
    magnitudes(x, half, divisor, a);
    return true;
}
