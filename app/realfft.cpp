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

// Where a measured plan is worth its measuring. Run in turn with the estimated
// plan of the same transform, in one process on one core, it takes 0.78 of the
// time at 2^19, 0.86 at 2^20, 0.97 at 2^21 and 0.83 at 2^22; but 1.03 at 16384
// and 1.05 at 2^18, where FFTW's own timing picks plans that lose in use, and
// 0.92 at 2^16 and 2^17: a few hundredths of a millisecond.
// Threaded lengths would be measured for minutes.
bool measuredPlanPays(qint64 length)
{
    return halfLengthComplex(length) && threadsFor(length) == 1;
}

size_t bufferDoubles(qint64 length)
{
    return static_cast<size_t>(length) + 2;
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

// The transform of one length, in place, with the given planner flags.
fftw_plan makePlan(qint64 length, double *buffer, unsigned flags)
{
    const int n = static_cast<int>(length);
    auto *complex = reinterpret_cast<fftw_complex *>(buffer);
    return halfLengthComplex(length)
               ? fftw_plan_dft_1d(n / 2, complex, complex, FFTW_FORWARD, flags)
               : fftw_plan_dft_r2c_1d(n, buffer, complex, flags);
}

// One plan per length, in place, made on first use and kept for the life of the
// process (at most 2.5 MB each). FFTW's planner is not thread-safe: every plan is
// made, wisdom taken up, and the cache read, under `mutex`; executing a plan on
// other arrays of the same alignment (fftw_execute_dft, fftw_execute_dft_r2c) is
// safe from any thread.
//
// A length takes a measured plan where the system's wisdom has one
// (/etc/fftw/wisdom, written by fftw-wisdom) and it pays (measuredPlanPays), at
// no planning cost; otherwise an FFTW_ESTIMATE plan (5-13 ms up to 2^19, 100 ms
// at 2^22). Measuring in the program would take 3 s (2^19) to 15 s and more
// (2^22) per length, holding the planner's lock and a second buffer as large as
// the transform's, far more than a session wins back.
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
            fftw_plan_with_nthreads(threadsFor(length));
            // From wisdom only, so the buffer is left as it is; so is it by ESTIMATE.
            if (measuredPlanPays(length))
                plan = makePlan(length, buffer, FFTW_MEASURE | FFTW_WISDOM_ONLY);
            if (!plan)
                plan = makePlan(length, buffer, FFTW_ESTIMATE);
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

// amplitudes[k] = |bins[k]| * scale for k = 1..count-1, where `amplitudes` may
// be the bins' own memory: amplitude k goes to double k, bin k lies at doubles
// 2k and 2k + 1, so in rising order (and in vectors of rising order) nothing
// unread is overwritten. The square roots bound it; AVX2 doubles their width
// where the processor has it.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void magnitudes(const double (*bins)[2], qint64 count, double scale, double *amplitudes)
{
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (qint64 k = 1; k < count; ++k) {
        const double re = bins[k][0];
        const double im = bins[k][1];
        amplitudes[k] = std::sqrt(re * re + im * im) * scale;
    }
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

void RealFft::release(size_t from, size_t to)
{
    // Whole pages inside the range, so the allocator's own words are untouched.
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto origin = reinterpret_cast<uintptr_t>(m_buffer);
    const auto begin = (origin + from + page - 1) & ~(page - 1);
    const auto end = (origin + to) & ~(page - 1);
    if (m_buffer && end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

namespace {

// Z = DFT of z_m = x_2m + i x_2m+1, h = N/2 values. With E_k = (Z_k + conj Z_h-k) / 2
// and O_k = (Z_k - conj Z_h-k) / 2i, X_k = E_k + W^k O_k and X_h-k = conj(E_k - W^k O_k),
// W = e^(-2 pi i / N), for k = 1..h/2-1; each pair is worked out once Z_k and
// Z_h-k are read, and may be written over both (and over any bin below k or
// above h - k).
//
// The pairs go in blocks of kTwiddleBlock, each given its twiddles W^k in a
// small table, worked out as W^(base) W^r from two sets of exact values, so
// that no step waits on the one before.
constexpr qint64 kTwiddleBlock = 256;

template <typename Block>
void forEachTwiddleBlock(qint64 h, Block block)
{
    const double step = -M_PI / static_cast<double>(h);
    std::array<double, 2 * kTwiddleBlock> fine; // W^r, r < kTwiddleBlock, as re, im
    for (qint64 r = 0; r < kTwiddleBlock; ++r) {
        fine[static_cast<size_t>(2 * r)] = std::cos(step * static_cast<double>(r));
        fine[static_cast<size_t>(2 * r + 1)] = std::sin(step * static_cast<double>(r));
    }
    std::array<double, 2 * kTwiddleBlock> w; // W^k for the block's k, as re, im
    for (qint64 base = 0; base < h / 2; base += kTwiddleBlock) {
        const double baseRe = std::cos(step * static_cast<double>(base));
        const double baseIm = std::sin(step * static_cast<double>(base));
        const qint64 count = std::min<qint64>(kTwiddleBlock, h / 2 - base);
        for (size_t r = 0; r < static_cast<size_t>(count); ++r) {
            const double fRe = fine[2 * r], fIm = fine[2 * r + 1];
            w[2 * r] = baseRe * fRe - baseIm * fIm;
            w[2 * r + 1] = baseRe * fIm + baseIm * fRe;
        }
        // Pair 0 is bin 0 and its own partner: the callers set it apart.
        block(std::max<qint64>(base, 1), base + count, base, w.data());
    }
}

// X_k and X_h-k from Z_k, Z_h-k and W^k.
inline void unfoldPair(const double *z, const double *zPartner, const double *w, double *x,
                       double *xPartner)
{
    const double aRe = z[0], aIm = z[1];               // Z_k
    const double bRe = zPartner[0], bIm = zPartner[1]; // Z_h-k
    const double eRe = 0.5 * (aRe + bRe), eIm = 0.5 * (aIm - bIm);
    // (Z_k - conj Z_h-k) / 2i
    const double oRe = 0.5 * (aIm + bIm), oIm = -0.5 * (aRe - bRe);
    const double tRe = w[0] * oRe - w[1] * oIm, tIm = w[0] * oIm + w[1] * oRe;
    x[0] = eRe + tRe;
    x[1] = eIm + tIm;
    xPartner[0] = eRe - tRe;
    xPartner[1] = -(eIm - tIm);
}

// The amplitudes of a half-length complex transform, unfolded in the same pass,
// in two runs: amplitude j < h/2 to double j, amplitude j >= h/2 to double h + j.
// Double j lies in bin j/2 and double h + j in bin (h + j)/2 >= j: both bins are
// read (as Z_k or Z_h-k) before amplitude j is written.
// `w` holds W^k from k = base on.
void amplitudePairs(double (*c)[2], qint64 h, qint64 first, qint64 last, qint64 base,
                    const double *w, double scale)
{
    auto *a = reinterpret_cast<double *>(c);
    for (qint64 k = first; k < last; ++k) {
        double x[2], y[2];
        unfoldPair(c[k], c[h - k], w + 2 * (k - base), x, y);
        a[k] = std::sqrt(x[0] * x[0] + x[1] * x[1]) * scale;
        a[2 * h - k] = std::sqrt(y[0] * y[0] + y[1] * y[1]) * scale;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same, two pairs at a time in 256-bit vectors: the pass goes over the whole
// spectrum, and its square roots and products bound it.
__attribute__((target("avx2,fma"))) void amplitudePairsAvx2(double (*c)[2], qint64 h, qint64 first,
                                                            qint64 last, qint64 base,
                                                            const double *w, double scale)
{
    auto *a = reinterpret_cast<double *>(c);
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d conjugate = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    const __m256d factor = _mm256_set1_pd(scale);
    qint64 k = first;
    for (; k + 1 < last; k += 2) {
        const __m256d z = _mm256_loadu_pd(c[k]); // Z_k, Z_k+1
        // Z_h-k-1, Z_h-k, turned to Z_h-k, Z_h-k-1
        const __m256d partner = _mm256_permute2f128_pd(_mm256_loadu_pd(c[h - k - 1]),
                                                       _mm256_loadu_pd(c[h - k - 1]), 1);
        const __m256d wk = _mm256_loadu_pd(w + 2 * (k - base));
        const __m256d partnerConj = _mm256_xor_pd(partner, conjugate);
        const __m256d e = _mm256_mul_pd(half, _mm256_add_pd(z, partnerConj));
        const __m256d d = _mm256_mul_pd(half, _mm256_sub_pd(z, partnerConj));
        // O = d / i = (d.im, -d.re)
        const __m256d o = _mm256_xor_pd(_mm256_permute_pd(d, 0x5), conjugate);
        // T = W O
        const __m256d wRe = _mm256_movedup_pd(wk);
        const __m256d wIm = _mm256_permute_pd(wk, 0xF);
        const __m256d t =
            _mm256_fmaddsub_pd(wRe, o, _mm256_mul_pd(wIm, _mm256_permute_pd(o, 0x5)));
        const __m256d x = _mm256_add_pd(e, t); // X_k, X_k+1
        const __m256d y = _mm256_sub_pd(e, t); // conj X_h-k, conj X_h-k-1
        // |X_k|^2, |X_h-k|^2, |X_k+1|^2, |X_h-k-1|^2
        const __m256d power = _mm256_hadd_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
        const __m256d amplitude = _mm256_mul_pd(_mm256_sqrt_pd(power), factor);
        // k, k+1 | h-k-1, h-k
        const __m256d placed = _mm256_permute4x64_pd(amplitude, 0x78);
        _mm_storeu_pd(a + k, _mm256_castpd256_pd128(placed));
        _mm_storeu_pd(a + 2 * h - k - 1, _mm256_extractf128_pd(placed, 1));
    }
    for (; k < last; ++k) {
        double x[2], y[2];
        unfoldPair(c[k], c[h - k], w + 2 * (k - base), x, y);
        a[k] = std::sqrt(x[0] * x[0] + x[1] * x[1]) * scale;
        a[2 * h - k] = std::sqrt(y[0] * y[0] + y[1] * y[1]) * scale;
    }
}
#endif

using AmplitudePairs = void (*)(double (*)[2], qint64, qint64, qint64, qint64, const double *,
                                double);

AmplitudePairs amplitudeKernel()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (wide)
        return amplitudePairsAvx2;
#endif
    return amplitudePairs;
}

void unfoldAmplitudes(double (*c)[2], qint64 h, double scale)
{
    auto *a = reinterpret_cast<double *>(c);
    const double z0re = c[0][0];
    const double z0im = c[0][1];
    const double midRe = c[h / 2][0], midIm = c[h / 2][1]; // X_h/2 = conj Z_h/2
    const AmplitudePairs pairs = amplitudeKernel();
    forEachTwiddleBlock(h, [&](qint64 first, qint64 last, qint64 base, const double *w) {
        pairs(c, h, first, last, base, w, scale);
    });
    a[0] = std::abs(z0re + z0im) * scale;
    a[h + h / 2] = std::sqrt(midRe * midRe + midIm * midIm) * scale;
}

} // namespace

template <typename T>
bool RealFft::load(const T *input, qint64 count)
{
    if (!m_plan || count < 0 || count > m_length)
        return false;
    std::copy(input, input + count, m_buffer);
    std::fill(m_buffer + count, m_buffer + m_length, 0.0);
    clearUpperVectorState();
    auto *complex = reinterpret_cast<fftw_complex *>(m_buffer);
    if (halfLengthComplex(m_length))
        fftw_execute_dft(m_plan, complex, complex);
    else
        fftw_execute_dft_r2c(m_plan, m_buffer, complex);
    return true;
}

template <typename T>
double (*RealFft::binsOf(const T *input, qint64 count))[2]
{
    if (!load(input, count))
        return nullptr;
    auto *c = reinterpret_cast<double(*)[2]>(m_buffer);
    if (!halfLengthComplex(m_length))
        return c;
    const qint64 h = m_length / 2;
    const double z0re = c[0][0];
    const double z0im = c[0][1];
    c[0][0] = z0re + z0im;
    c[0][1] = 0.0;
    c[h][0] = z0re - z0im;
    c[h][1] = 0.0;
    c[h / 2][1] = -c[h / 2][1]; // W^(h/2) = -i: X_h/2 = conj Z_h/2
    forEachTwiddleBlock(h, [c, h](qint64 first, qint64 last, qint64 base, const double *w) {
        for (qint64 k = first; k < last; ++k)
            unfoldPair(c[k], c[h - k], w + 2 * (k - base), c[k], c[h - k]);
    });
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

// Lists from 2 MiB on are mapped by the allocator for themselves; on huge pages
// their first writes fault a few dozen times instead of thousands.
void preferHugePages(QList<double> &list)
{
    const size_t bytes = static_cast<size_t>(list.capacity()) * sizeof(double);
    if (bytes < 2 * kHugePage)
        return;
    const auto begin = reinterpret_cast<uintptr_t>(list.data());
    const auto first = (begin + kHugePage - 1) & ~(uintptr_t(kHugePage) - 1);
    const auto last = (begin + bytes) & ~(uintptr_t(kHugePage) - 1);
#ifdef MADV_HUGEPAGE
    if (last > first)
        ::madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE); // a hint
#endif
}

} // namespace

template <typename T>
bool RealFft::amplitudesOf(const T *input, qint64 count, double scale, QList<double> &out)
{
    out = QList<double>(); // not resized over the old: that could copy it
    if (!load(input, count))
        return false;
    const qint64 half = m_length / 2;
    auto *c = reinterpret_cast<double(*)[2]>(m_buffer);
    const double *a = m_buffer;
    const double *upper = m_buffer; // amplitudes half/2.. when they lie apart
    qint64 lower = half;
    if (halfLengthComplex(m_length)) {
        unfoldAmplitudes(c, half, scale);
        lower = half / 2;
        upper = m_buffer + half + lower;
    } else {
        const double re0 = c[0][0]; // bin 0 is real
        magnitudes(c, half, scale, m_buffer);
        m_buffer[0] = std::abs(re0) * scale;
    }
    // What the list will take is given back first, so the spectrum never holds
    // more than its buffer. Small buffers come from the heap: handing a few
    // pages back there would cost more (their faults on the next call) than it saves.
    const size_t bytes = static_cast<size_t>(half) * sizeof(double);
    if (bytes >= kHugePage) {
        if (upper != m_buffer)
            release(static_cast<size_t>(lower) * sizeof(double),
                    static_cast<size_t>(upper - m_buffer) * sizeof(double));
        else
            release(bytes, bufferDoubles(m_length) * sizeof(double));
    }
    // Reserved first: growing an empty list would round its capacity up.
    out.reserve(half);
    preferHugePages(out);
    using It = QList<double>::const_iterator;
    out.append(It(a), It(a + lower));
    if (upper != m_buffer)
        out.append(It(upper), It(upper + (half - lower)));
    return true;
}

bool RealFft::amplitudes(const double *input, qint64 count, double scale, QList<double> &out)
{
    return amplitudesOf(input, count, scale, out);
}

bool RealFft::amplitudes(const float *input, qint64 count, double scale, QList<double> &out)
{
    return amplitudesOf(input, count, scale, out);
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
    // One multiplication instead of a division per bin.
    const double scale = 1.0 / static_cast<double>(nPoints / 2);
    return fft.amplitudes(samples.constData(), used, scale, amplitudes);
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
