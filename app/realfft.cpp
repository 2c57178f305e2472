#include "realfft.h"

#include <fftw3.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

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

// From this length on, the N reals are transformed as N/2 complex values in
// place and the real spectrum is unfolded from them: FFTW's own real transform
// keeps scratch about as large as the buffer in its plan from 2^19 on (37 MB at
// 2^22), which a kept plan would hold for good. Below it the real transform is
// the faster (33 against 72 us at 16384) and its plan at most 2.5 MB (2^18).
constexpr qint64 kHalfLengthComplexFrom = qint64(1) << 19;

bool halfLengthComplex(qint64 length)
{
    return length >= kHalfLengthComplexFrom;
}

// From 2^23 points (87 s of sound) a transform takes a third of a second and
// more on one core, and spread over four well under half of that (2^23: 360
// against 150 ms, 2^24: 800 against 230 ms). More threads would gain less and
// take cores the sound server and the rest of the desktop may need. Shorter
// transforms keep one thread, and with it the system's wisdom for them.
constexpr qint64 kThreadedFrom = qint64(1) << 23;
constexpr int kMostThreads = 4;

int threadsFor(qint64 length)
{
    if (length < kThreadedFrom)
        return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kMostThreads);
}

// One FFTW_ESTIMATE plan per length, in place, made on first use and kept for
// the life of the process (at most 2.5 MB each). FFTW's planner is not thread-safe:
// every plan is made, and the cache read, under `mutex`; executing a plan on
// other arrays of the same alignment (fftw_execute_dft, fftw_execute_dft_r2c) is
// safe from any thread.
//
// Why FFTW_ESTIMATE: FFTW_MEASURE plans from 0.4 s (16384) to over a minute
// (2^22) on first use, and no session has enough trials to win that back
// (bench/analysis, BM_AmplitudeSpectrum).
//
// Wisdom that the system keeps (/etc/fftw/wisdom, written by fftw-wisdom) is
// read first: ESTIMATE plans then take the measured plans it holds, at no
// planning cost. Without it nothing changes.
class PlanCache
{
public:
    PlanCache()
    {
        // Before any other call into FFTW, as its threads require.
        fftw_init_threads();
        fftw_import_system_wisdom();
    }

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
            const int n = static_cast<int>(length);
            auto *complex = reinterpret_cast<fftw_complex *>(buffer);
            fftw_plan_with_nthreads(threadsFor(length));
            plan = halfLengthComplex(length)
                       ? fftw_plan_dft_1d(n / 2, complex, complex, FFTW_FORWARD, FFTW_ESTIMATE)
                       : fftw_plan_dft_r2c_1d(n, buffer, complex, FFTW_ESTIMATE);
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

// amplitudes[k] = |bins[k]| / divisor for k = 1..count-1, where `amplitudes` may
// be the bins' own memory: amplitude k goes to double k, bin k lies at doubles
// 2k and 2k + 1, so in rising order (and in vectors of rising order) nothing
// unread is overwritten. AVX2 doubles the width of the square roots and
// divisions where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void magnitudes(const double (*bins)[2], qint64 count, double divisor, double *amplitudes)
{
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (qint64 k = 1; k < count; ++k) {
        const double re = bins[k][0];
        const double im = bins[k][1];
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
    planCache(); // FFTW is set up before its allocator is used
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

void RealFft::releaseTail(size_t keptBytes)
{
    // Whole pages past the kept bytes, so the allocator's own words are untouched.
    const size_t total = bufferDoubles(m_length) * sizeof(double);
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(m_buffer) + keptBytes + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(m_buffer) + total) & ~(page - 1);
    if (m_buffer && end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

template <typename T>
double (*RealFft::binsOf(const T *input, qint64 count))[2]
{
    if (!m_plan || count < 0 || count > m_length)
        return nullptr;
    std::copy(input, input + count, m_buffer);
    std::fill(m_buffer + count, m_buffer + m_length, 0.0);
    clearUpperVectorState();
    auto *complex = reinterpret_cast<fftw_complex *>(m_buffer);
    auto *c = reinterpret_cast<double(*)[2]>(m_buffer);
    if (!halfLengthComplex(m_length)) {
        fftw_execute_dft_r2c(m_plan, m_buffer, complex);
        return c;
    }
    fftw_execute_dft(m_plan, complex, complex);
    const qint64 h = m_length / 2;

    // Z = DFT of z_m = x_2m + i x_2m+1. With E_k = (Z_k + conj Z_h-k) / 2 and
    // O_k = (Z_k - conj Z_h-k) / 2i, X_k = E_k + W^k O_k and
    // X_h-k = conj(E_k - W^k O_k), W = e^(-2 pi i / N): each pair in place.
    const double z0re = c[0][0];
    const double z0im = c[0][1];
    c[0][0] = z0re + z0im;
    c[0][1] = 0.0;
    c[h][0] = z0re - z0im;
    c[h][1] = 0.0;
    c[h / 2][1] = -c[h / 2][1]; // W^(h/2) = -i: X_h/2 = conj Z_h/2
    const double step = -2.0 * M_PI / static_cast<double>(m_length);
    const double stepRe = std::cos(step);
    const double stepIm = std::sin(step);
    double wRe = 1.0;
    double wIm = 0.0;
    for (qint64 k = 1; k < h / 2; ++k) {
        // The twiddle by rotation, set exactly every 256 steps against drift.
        if ((k & 255) == 0) {
            wRe = std::cos(step * static_cast<double>(k));
            wIm = std::sin(step * static_cast<double>(k));
        } else {
            const double re = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = re;
        }
        const double aRe = c[k][0], aIm = c[k][1];         // Z_k
        const double bRe = c[h - k][0], bIm = c[h - k][1]; // Z_h-k
        const double eRe = 0.5 * (aRe + bRe), eIm = 0.5 * (aIm - bIm);
        // (Z_k - conj Z_h-k) / 2i
        const double oRe = 0.5 * (aIm + bIm), oIm = -0.5 * (aRe - bRe);
        const double tRe = wRe * oRe - wIm * oIm, tIm = wRe * oIm + wIm * oRe;
        c[k][0] = eRe + tRe;
        c[k][1] = eIm + tIm;
        c[h - k][0] = eRe - tRe;
        c[h - k][1] = -(eIm - tIm);
    }
    return c;
}

double (*RealFft::bins(const double *input, qint64 count))[2]
{
    return binsOf(input, count);
}

double (*RealFft::bins(const float *input, qint64 count))[2]
{
    return binsOf(input, count);
}

bool RealFft::forward(const double *input, double *output)
{
    if (!m_plan)
        return false;
    const qint64 n = m_length;
    const double(*x)[2] = bins(input, n);
    const qint64 half = n / 2;
    for (qint64 k = 0; k <= half; ++k)
        output[k] = x[k][0];
    for (qint64 k = 1; k < half; ++k)
        output[half + k] = -x[k][1];
    return true;
}

namespace {

template <typename T>
bool spectrumOf(const QList<T> &samples, qint64 nFFT, qint64 nPoints, QList<double> &amplitudes)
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
    const qint64 used = std::min<qint64>(samples.size(), nFFT);
    double(*x)[2] = fft.bins(samples.constData(), used);
    if (!x) {
        amplitudes.resize(0);
        return false;
    }

    // The amplitudes first take the place of the bins they come from, the
    // buffer's second half is given back, and only then is the list made: the
    // spectrum never holds more than its buffer.
    auto *a = reinterpret_cast<double *>(x);
    const double divisor = static_cast<double>(nPoints / 2);
    a[0] = std::abs(x[0][0]) / divisor;
    magnitudes(x, half, divisor, a);
    // Small buffers come from the heap: handing a few pages back there would
    // cost more (their faults on the next call) than it saves.
    if (static_cast<size_t>(half) * sizeof(double) >= kHugePage)
        fft.releaseTail(static_cast<size_t>(half) * sizeof(double));
    amplitudes = QList<double>(); // not resized over the old: that could copy it
    // Reserved first: growing an empty list would round its capacity up.
    amplitudes.reserve(half);
    amplitudes.append(QList<double>::const_iterator(a), QList<double>::const_iterator(a + half));
    return true;
}

} // namespace

bool amplitudeSpectrum(const QList<double> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes)
{
    return spectrumOf(samples, nFFT, nPoints, amplitudes);
}

bool amplitudeSpectrum(const QList<float> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes)
{
    return spectrumOf(samples, nFFT, nPoints, amplitudes);
}
