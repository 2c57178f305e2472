#include "realfft.h"

#include <fftw3.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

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

bool wideVectors()
{
#if defined(__x86_64__) && defined(__GNUC__)
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide;
#else
    return false;
#endif
}

// The kernel for this processor: `wide` where it has AVX2 and FMA.
template <typename Kernel>
Kernel kernelFor(Kernel wide, Kernel plain)
{
    return wideVectors() ? wide : plain;
}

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
// take cores the sound server and the rest of the desktop may need.
constexpr qint64 kThreadedFrom = qint64(1) << 23;
constexpr int kMostThreads = 4;

int threadsFor(qint64 length)
{
    if (length < kThreadedFrom)
        return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kMostThreads);
}

// From 2^20 up to the threaded lengths the half-length complex transform is done
// in four steps (see below). FFTW's estimated in-place plan of the whole length
// takes 1.6-1.9 times the execution of a measured out-of-place plan there, and
// measuring a plan would take 15 s and more per length; the four steps, from
// estimated plans of short transforms, take 1.1-1.25 times it. At 2^19 the whole
// transform is the faster (four steps took 1.08-1.25 times as long).
constexpr qint64 kFourStepsFrom = qint64(1) << 20;

bool inFourSteps(qint64 length)
{
    return length >= kFourStepsFrom && threadsFor(length) == 1;
}

int log2Of(qint64 powerOfTwo)
{
    int log2 = 0;
    while ((qint64(1) << log2) < powerOfTwo)
        ++log2;
    return log2;
}

// The four steps take the h = N/2 complex values as n1 = kFourStepRows rows of
// n2 = h / n1. Few rows keep each pass over memory to few streams (32 rows took
// up to 1.3 times as long at 2^21, 64 rows more).
constexpr qint64 kFourStepRows = 16;

// Columns transformed in one block: 4 KiB of each row, read and written in one
// stretch (blocks of 8 columns took 3 times as long as 256, 32 columns 1.6 times).
constexpr qint64 kColumnBlock = 256;

size_t scratchDoubles(qint64 length)
{
    return inFourSteps(length) ? static_cast<size_t>(2 * kFourStepRows * kColumnBlock) : 0;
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

// The transform of one length as one FFTW plan, in place.
fftw_plan makeWholePlan(qint64 length, double *buffer)
{
    const int n = static_cast<int>(length);
    auto *complex = reinterpret_cast<fftw_complex *>(buffer);
    return halfLengthComplex(length)
               ? fftw_plan_dft_1d(n / 2, complex, complex, FFTW_FORWARD, FFTW_ESTIMATE)
               : fftw_plan_dft_r2c_1d(n, buffer, complex, FFTW_ESTIMATE);
}

// e^(-2 pi i p step / period) for p = 0..count-1, as re, im.
std::vector<double> rootsOfUnity(qint64 count, qint64 step, qint64 period)
{
    std::vector<double> roots(static_cast<size_t>(2 * count));
    const double turn = -2.0 * M_PI / static_cast<double>(period);
    for (qint64 p = 0; p < count; ++p) {
        const double angle = turn * static_cast<double>((p * step) % period);
        roots[static_cast<size_t>(2 * p)] = std::cos(angle);
        roots[static_cast<size_t>(2 * p + 1)] = std::sin(angle);
    }
    return roots;
}

// e^(-2 pi i p / period) for any p < period, as the product of two exact
// values from tables of about sqrt(period) each.
struct RootTable
{
    int shift = 0;
    std::vector<double> coarse; // p >> shift
    std::vector<double> fine;   // p mod 2^shift

    explicit RootTable(qint64 period = 1)
    {
        shift = (log2Of(period) + 1) / 2;
        fine = rootsOfUnity(qint64(1) << shift, 1, period);
        coarse = rootsOfUnity(std::max<qint64>(period >> shift, 1), qint64(1) << shift, period);
    }

    void at(qint64 p, double *root) const
    {
        const double *c = coarse.data() + 2 * (p >> shift);
        const double *f = fine.data() + 2 * (p & ((qint64(1) << shift) - 1));
        root[0] = c[0] * f[0] - c[1] * f[1];
        root[1] = c[0] * f[1] + c[1] * f[0];
    }
};

// Twiddles are made in runs: W^(a + b r) as W^a W^(b r) for r below the run.
constexpr qint64 kTwiddleRun = 16;

} // namespace

// What one length keeps for the life of the process: one plan of the whole, or
// the four steps' plans and tables of twiddles (about 4 sqrt(N) complex values,
// 128 KiB at 2^22).
struct RealFftPlan
{
    fftw_plan whole = nullptr;
    qint64 n1 = 0;
    qint64 n2 = 0;
    fftw_plan columns = nullptr; // kColumnBlock columns of n1 values, one after the other
    fftw_plan rows = nullptr;    // one row of n2 values, in place
    RootTable rootsH;             // W_h^p: the rows' twiddles
    RootTable rootsN;             // W_N^k: the unfolding's
    std::vector<double> rowRuns;  // W_h^(k1 r), r < kTwiddleRun, for each row k1
    std::vector<double> unfoldRun; // W_N^(n1 r), r < kTwiddleRun

    bool inFourSteps() const { return columns != nullptr; }

    ~RealFftPlan()
    {
        for (fftw_plan plan : {whole, columns, rows})
            if (plan)
                fftw_destroy_plan(plan);
    }
};

namespace {

std::unique_ptr<RealFftPlan> makeFourStepPlan(qint64 length, double *buffer, double *scratch)
{
    auto plan = std::make_unique<RealFftPlan>();
    const qint64 h = length / 2;
    const qint64 n1 = kFourStepRows;
    const qint64 n2 = h / n1;
    plan->n1 = n1;
    plan->n2 = n2;
    const int columnLength = static_cast<int>(n1);
    const int block = static_cast<int>(std::min(kColumnBlock, n2));
    auto *columns = reinterpret_cast<fftw_complex *>(scratch);
    auto *row = reinterpret_cast<fftw_complex *>(buffer);
    plan->columns = fftw_plan_many_dft(1, &columnLength, block, columns, nullptr, 1, columnLength,
                                       columns, nullptr, 1, columnLength, FFTW_FORWARD,
                                       FFTW_ESTIMATE);
    plan->rows = fftw_plan_dft_1d(static_cast<int>(n2), row, row, FFTW_FORWARD, FFTW_ESTIMATE);
    if (!plan->columns || !plan->rows)
        return nullptr;
    plan->rootsH = RootTable(h);
    plan->rootsN = RootTable(length);
    plan->unfoldRun = rootsOfUnity(kTwiddleRun, n1, length);
    plan->rowRuns.resize(static_cast<size_t>(2 * n1 * kTwiddleRun));
    for (qint64 k1 = 0; k1 < n1; ++k1)
        for (qint64 r = 0; r < kTwiddleRun; ++r)
            plan->rootsH.at(k1 * r, plan->rowRuns.data() + 2 * (k1 * kTwiddleRun + r));
    return plan;
}

// One plan per length, made on first use and kept for the life of the process
// (at most 2.5 MB each). FFTW's planner is not thread-safe: every plan is made,
// and the cache read, under `mutex`; executing a plan on other arrays of the same
// alignment (fftw_execute_dft, fftw_execute_dft_r2c) is safe from any thread.
// Every plan is an estimated one (5-13 ms to make up to 2^19): up to 2^18 a
// measured plan gains a few hundredths of a millisecond at most, and at 16384
// and 2^18 it loses (FFTW's own timing picks plans that lose in use); at 2^19 it
// gains about 1 ms a call but takes 3 s to make, in every run of the program.
class PlanCache
{
public:
    PlanCache()
    {
        // Before any other call into FFTW, as its threads require.
        fftw_init_threads();
    }

    // The plan for `length` (a valid length), made on `buffer` of length + 2
    // doubles and `scratch` of scratchDoubles(length) if there is none yet; null
    // if FFTW cannot plan it.
    const RealFftPlan *planFor(qint64 length, double *buffer, double *scratch)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::unique_ptr<RealFftPlan> &plan = plans[static_cast<size_t>(log2Of(length))];
        if (!plan) {
            clearUpperVectorState();
            fftw_plan_with_nthreads(threadsFor(length));
            if (inFourSteps(length)) {
                plan = makeFourStepPlan(length, buffer, scratch);
            } else {
                auto whole = std::make_unique<RealFftPlan>();
                whole->whole = makeWholePlan(length, buffer);
                if (whole->whole)
                    plan = std::move(whole);
            }
        }
        return plan.get();
    }

private:
    std::mutex mutex;
    std::array<std::unique_ptr<RealFftPlan>, 31> plans{}; // index: log2 of the length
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
    if (const size_t scratch = scratchDoubles(length)) {
        m_scratch = fftw_alloc_real(scratch);
        if (!m_scratch)
            return;
    }
    m_plan = planCache().planFor(length, m_buffer, m_scratch);
    if (m_plan)
        m_length = length;
}

RealFft::~RealFft()
{
    releaseBuffer(m_buffer, bufferDoubles(m_bufferLength));
    fftw_free(m_scratch);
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
#else
constexpr auto amplitudePairsAvx2 = amplitudePairs;
#endif

void unfoldAmplitudes(double (*c)[2], qint64 h, double scale)
{
    auto *a = reinterpret_cast<double *>(c);
    const double z0re = c[0][0];
    const double z0im = c[0][1];
    const double midRe = c[h / 2][0], midIm = c[h / 2][1]; // X_h/2 = conj Z_h/2
    static const auto pairs = kernelFor(amplitudePairsAvx2, amplitudePairs);
    forEachTwiddleBlock(h, [&](qint64 first, qint64 last, qint64 base, const double *w) {
        pairs(c, h, first, last, base, w, scale);
    });
    a[0] = std::abs(z0re + z0im) * scale;
    a[h + h / 2] = std::sqrt(midRe * midRe + midIm * midIm) * scale;
}

// ---- long lengths in four steps ----------------------------------------------
//
// The h = N/2 complex values z_m form n1 rows of n2 values, m = n2 j1 + j2; for
// k = k1 + n1 k2,
//   Z_k = sum_j2 W_n2^(j2 k2) W_h^(j2 k1) sum_j1 W_n1^(j1 k1) z_(n2 j1 + j2).
// First the n2 columns are transformed, a block of them at a time in a small
// buffer that the samples are copied into on the way, and written back to the
// rows times W_h^(j2 k1); then each row is transformed. Row k1 then holds
// Z_k1, Z_k1+n1, ..., and the partners Z_h-k of its bins lie in row n1 - k1,
// backwards (rows 0 and n1/2 are their own partners), so each pair of rows is
// unfolded to amplitudes right after it is transformed, into the memory of the
// bins it has read. Last, the amplitudes, which lie in the order of the bins,
// are put in order into the list. Three passes over the buffer in all, with
// FFTW's estimated plans for transforms of 16 and of h/16 values.

static_assert(kColumnBlock % kTwiddleRun == 0, "a block's twiddles are made in whole runs");

// A block's transformed columns written back to row k1, each value times its
// twiddle: to[b] = from[b stride] W_h^(k1 (j2 + b)), b = 0..count-1, count a
// multiple of kTwiddleRun, complex values as re, im.
void writeTwiddled(const RealFftPlan &plan, qint64 k1, qint64 j2, qint64 count,
                   const double *from, qint64 stride, double *to)
{
    const double *run = plan.rowRuns.data() + 2 * kTwiddleRun * k1;
    for (qint64 b0 = 0; b0 < count; b0 += kTwiddleRun) {
        double base[2];
        plan.rootsH.at(k1 * (j2 + b0), base);
        for (qint64 r = 0; r < kTwiddleRun; ++r) {
            const double tRe = base[0] * run[2 * r] - base[1] * run[2 * r + 1];
            const double tIm = base[0] * run[2 * r + 1] + base[1] * run[2 * r];
            const double *v = from + (b0 + r) * stride;
            to[2 * (b0 + r)] = v[0] * tRe - v[1] * tIm;
            to[2 * (b0 + r) + 1] = v[0] * tIm + v[1] * tRe;
        }
    }
}

// Amplitudes of a run of a pair of rows: for k2 = first..last-1, Z_k = z[k2] and
// its partner Z_h-k = partner[n2 - 1 - k2], W_N^k = w[k2 - first]; |X_k| * scale
// goes to a[k2] and |X_h-k| * scale to b[n2 - 1 - k2]. Each is written after the
// bins in its place were read, where the callers place them so.
void rowPairAmplitudes(const double (*z)[2], const double (*partner)[2], qint64 n2, qint64 first,
                       qint64 last, const double *w, double scale, double *a, double *b)
{
    for (qint64 k2 = first; k2 < last; ++k2) {
        double x[2], y[2];
        unfoldPair(z[k2], partner[n2 - 1 - k2], w + 2 * (k2 - first), x, y);
        a[k2] = std::sqrt(x[0] * x[0] + x[1] * x[1]) * scale;
        b[n2 - 1 - k2] = std::sqrt(y[0] * y[0] + y[1] * y[1]) * scale;
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The same two, two values at a time in 256-bit vectors.
__attribute__((target("avx2,fma"))) void writeTwiddledAvx2(const RealFftPlan &plan, qint64 k1,
                                                           qint64 j2, qint64 count,
                                                           const double *from, qint64 stride,
                                                           double *to)
{
    const double *run = plan.rowRuns.data() + 2 * kTwiddleRun * k1;
    for (qint64 b0 = 0; b0 < count; b0 += kTwiddleRun) {
        double base[2];
        plan.rootsH.at(k1 * (j2 + b0), base);
        const __m256d baseRe = _mm256_set1_pd(base[0]);
        const __m256d baseIm = _mm256_set1_pd(base[1]);
        for (qint64 r = 0; r < kTwiddleRun; r += 2) {
            const __m256d f = _mm256_loadu_pd(run + 2 * r);
            // t = base f, then v t
            const __m256d t = _mm256_fmaddsub_pd(baseRe, f,
                                                 _mm256_mul_pd(baseIm, _mm256_permute_pd(f, 0x5)));
            const double *v0 = from + (b0 + r) * stride;
            const __m256d v = _mm256_loadu2_m128d(v0 + stride, v0);
            const __m256d product = _mm256_fmaddsub_pd(
                v, _mm256_movedup_pd(t),
                _mm256_mul_pd(_mm256_permute_pd(v, 0x5), _mm256_permute_pd(t, 0xF)));
            _mm256_storeu_pd(to + 2 * (b0 + r), product);
        }
    }
}

__attribute__((target("avx2,fma"))) void
rowPairAmplitudesAvx2(const double (*z)[2], const double (*partner)[2], qint64 n2, qint64 first,
                      qint64 last, const double *w, double scale, double *a, double *b)
{
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d conjugate = _mm256_set_pd(-0.0, 0.0, -0.0, 0.0);
    const __m256d factor = _mm256_set1_pd(scale);
    qint64 k2 = first;
    for (; k2 + 1 < last; k2 += 2) {
        const __m256d zk = _mm256_loadu_pd(z[k2]); // Z_k, Z_k+n1
        // the partners of k2 + 1 and k2, turned to those of k2 and k2 + 1
        const __m256d p = _mm256_loadu_pd(partner[n2 - 2 - k2]);
        const __m256d partnerConj = _mm256_xor_pd(_mm256_permute2f128_pd(p, p, 1), conjugate);
        const __m256d wk = _mm256_loadu_pd(w + 2 * (k2 - first));
        const __m256d e = _mm256_mul_pd(half, _mm256_add_pd(zk, partnerConj));
        const __m256d d = _mm256_mul_pd(half, _mm256_sub_pd(zk, partnerConj));
        // O = d / i = (d.im, -d.re); T = W O
        const __m256d o = _mm256_xor_pd(_mm256_permute_pd(d, 0x5), conjugate);
        const __m256d t = _mm256_fmaddsub_pd(_mm256_movedup_pd(wk), o,
                                             _mm256_mul_pd(_mm256_permute_pd(wk, 0xF),
                                                           _mm256_permute_pd(o, 0x5)));
        const __m256d x = _mm256_add_pd(e, t); // X_k, X_k+n1
        const __m256d y = _mm256_sub_pd(e, t); // the partners' conjugates
        // |X_k|^2, |X_h-k|^2, |X_k+n1|^2, |X_h-k-n1|^2
        const __m256d power = _mm256_hadd_pd(_mm256_mul_pd(x, x), _mm256_mul_pd(y, y));
        const __m256d amplitude = _mm256_mul_pd(_mm256_sqrt_pd(power), factor);
        // k2, k2 + 1 | n2 - 2 - k2, n2 - 1 - k2
        const __m256d placed = _mm256_permute4x64_pd(amplitude, 0x78);
        _mm_storeu_pd(a + k2, _mm256_castpd256_pd128(placed));
        _mm_storeu_pd(b + n2 - 2 - k2, _mm256_extractf128_pd(placed, 1));
    }
    if (k2 < last)
        rowPairAmplitudes(z, partner, n2, k2, last, w + 2 * (k2 - first), scale, a, b);
}
#else
constexpr auto writeTwiddledAvx2 = writeTwiddled;
constexpr auto rowPairAmplitudesAvx2 = rowPairAmplitudes;
#endif

// The amplitudes of rows k1 and n1 - k1 (or of one row that is its own partner),
// k2 = first..last-1, in runs that share their twiddles' making.
void pairAmplitudes(const RealFftPlan &plan, qint64 k1, const double (*z)[2],
                    const double (*partner)[2], qint64 first, qint64 last, double scale, double *a,
                    double *b)
{
    static const auto kernel = kernelFor(rowPairAmplitudesAvx2, rowPairAmplitudes);
    double w[2 * kTwiddleRun];
    for (qint64 k2 = first; k2 < last; k2 += kTwiddleRun) {
        const qint64 count = std::min(kTwiddleRun, last - k2);
        double base[2];
        plan.rootsN.at(k1 + plan.n1 * k2, base);
        for (qint64 r = 0; r < count; ++r) {
            const double *f = plan.unfoldRun.data() + 2 * r;
            w[2 * r] = base[0] * f[0] - base[1] * f[1];
            w[2 * r + 1] = base[0] * f[1] + base[1] * f[0];
        }
        kernel(z, partner, plan.n2, k2, k2 + count, w, scale, a, b);
    }
}

constexpr qint64 kPrefetchAhead = 64; // doubles: eight cache lines

// Rows of values in the order of the bins (Width doubles each: 1 for an
// amplitude, 2 for a bin) put in order: value k1 + n1 k2 is low[k1]'s value k2
// for k2 < n2/2 and high[k1]'s from there, each row read a cache line or two at
// a time.
template <int Width>
void gatherRows(const double *const *low, const double *const *high, qint64 n1, qint64 n2,
                double *to)
{
    for (qint64 k2 = 0; k2 < n2; k2 += 8) {
        const double *const *rows = k2 < n2 / 2 ? low : high;
        double *out = to + Width * k2 * n1;
        for (qint64 k1 = 0; k1 < n1; ++k1) {
            const double *from = rows[k1] + Width * k2;
            // Each row's next lines, which the processor does not fetch ahead on
            // its own for so many rows a power of two apart.
            __builtin_prefetch(from + Width * kPrefetchAhead);
            for (qint64 t = 0; t < 8; ++t)
                for (int i = 0; i < Width; ++i)
                    out[Width * (t * n1 + k1) + i] = from[Width * t + i];
        }
    }
}

} // namespace

template <typename T>
void RealFft::columnsStep(const T *input, qint64 count)
{
    static const auto twiddled = kernelFor(writeTwiddledAvx2, writeTwiddled);
    const RealFftPlan &plan = *m_plan;
    const qint64 n1 = plan.n1;
    const qint64 n2 = plan.n2;
    const qint64 block = std::min(kColumnBlock, n2);
    const qint64 width = 2 * block; // doubles of one row in the block
    // The block holds its columns one after the other, as FFTW transforms best.
    double *columns = m_scratch;
    auto *complex = reinterpret_cast<fftw_complex *>(columns);
    clearUpperVectorState();
    for (qint64 j2 = 0; j2 < n2; j2 += block) {
        for (qint64 j1 = 0; j1 < n1; ++j1) {
            const qint64 from = 2 * (n2 * j1 + j2);
            double *to = columns + 2 * j1;
            if (from + width <= count) {
                const T *x = input + from;
                for (qint64 b = 0; b < block; ++b) {
                    to[2 * n1 * b] = static_cast<double>(x[2 * b]);
                    to[2 * n1 * b + 1] = static_cast<double>(x[2 * b + 1]);
                }
            } else {
                for (qint64 i = 0; i < width; ++i)
                    to[2 * n1 * (i / 2) + i % 2] =
                        from + i < count ? static_cast<double>(input[from + i]) : 0.0;
            }
        }
        fftw_execute_dft(plan.columns, complex, complex);
        for (qint64 k1 = 0; k1 < n1; ++k1)
            twiddled(plan, k1, j2, block, columns + 2 * k1, 2 * n1, m_buffer + 2 * (n2 * k1 + j2));
    }
}

void RealFft::transformRow(qint64 k1)
{
    double *row = m_buffer + 2 * m_plan->n2 * k1;
    auto *complex = reinterpret_cast<fftw_complex *>(row);
    fftw_execute_dft(m_plan->rows, complex, complex);
}

// Row k1's amplitudes take the first half of its memory, those of row n1 - k1
// the second half of its own; rows 0 and n1/2 keep theirs for k2 < n2/2 in the
// first quarter and from n2/2 on in the second half.
void RealFft::rowsToAmplitudes(double scale)
{
    const RealFftPlan &plan = *m_plan;
    const qint64 n1 = plan.n1;
    const qint64 n2 = plan.n2;
    const auto row = [this, n2](qint64 k1) { return m_buffer + 2 * n2 * k1; };
    const auto bins = [&row](qint64 k1) { return reinterpret_cast<const double(*)[2]>(row(k1)); };
    // Row 0: bin k2's partner is n2 - k2; Z_0 gives X_0 (real) and Z_h/2 is its
    // own partner, X_h/2 = conj Z_h/2.
    transformRow(0);
    const double(*z)[2] = bins(0);
    const double a0 = std::abs(z[0][0] + z[0][1]) * scale;
    const double aMiddle =
        std::sqrt(z[n2 / 2][0] * z[n2 / 2][0] + z[n2 / 2][1] * z[n2 / 2][1]) * scale;
    pairAmplitudes(plan, 0, z, z + 1, 1, n2 / 2, scale, row(0), row(0) + n2 + 1);
    row(0)[0] = a0;
    row(0)[n2 + n2 / 2] = aMiddle;
    // Row n1/2 is its own partner, backwards.
    transformRow(n1 / 2);
    z = bins(n1 / 2);
    pairAmplitudes(plan, n1 / 2, z, z, 0, n2 / 2, scale, row(n1 / 2), row(n1 / 2) + n2);
    for (qint64 k1 = 1; k1 < n1 / 2; ++k1) {
        transformRow(k1);
        transformRow(n1 - k1);
        pairAmplitudes(plan, k1, bins(k1), bins(n1 - k1), 0, n2, scale, row(k1),
                       row(n1 - k1) + n2);
    }
}

void RealFft::rowsToBins()
{
    const RealFftPlan &plan = *m_plan;
    const qint64 n1 = plan.n1;
    const qint64 n2 = plan.n2;
    std::vector<const double *> rows(static_cast<size_t>(n1));
    for (qint64 k1 = 0; k1 < n1; ++k1) {
        transformRow(k1);
        rows[static_cast<size_t>(k1)] = m_buffer + 2 * n2 * k1;
    }
    // In order through a second buffer: only bins() takes this way.
    std::vector<double> ordered(static_cast<size_t>(2 * n1 * n2));
    gatherRows<2>(rows.data(), rows.data(), n1, n2, ordered.data());
    std::copy(ordered.begin(), ordered.end(), m_buffer);
}

template <typename T>
bool RealFft::load(const T *input, qint64 count)
{
    if (!m_plan || count < 0 || count > m_length)
        return false;
    if (m_plan->inFourSteps()) {
        columnsStep(input, count);
        return true;
    }
    std::copy(input, input + count, m_buffer);
    std::fill(m_buffer + count, m_buffer + m_length, 0.0);
    clearUpperVectorState();
    auto *complex = reinterpret_cast<fftw_complex *>(m_buffer);
    if (halfLengthComplex(m_length))
        fftw_execute_dft(m_plan->whole, complex, complex);
    else
        fftw_execute_dft_r2c(m_plan->whole, m_buffer, complex);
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
    if (m_plan->inFourSteps())
        rowsToBins();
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
    if (m_plan->inFourSteps()) {
        fourStepAmplitudes(scale, out);
        return true;
    }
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

void RealFft::fourStepAmplitudes(double scale, QList<double> &out)
{
    rowsToAmplitudes(scale);
    // The half of each row that holds no amplitudes is given back before the
    // list takes as much, so the spectrum never holds more than its buffer.
    const RealFftPlan &plan = *m_plan;
    const qint64 n1 = plan.n1;
    const qint64 n2 = plan.n2;
    std::vector<const double *> low(static_cast<size_t>(n1));
    std::vector<const double *> high(static_cast<size_t>(n1));
    const auto bytes = [](qint64 doubles) { return static_cast<size_t>(doubles) * sizeof(double); };
    for (qint64 k1 = 0; k1 < n1; ++k1) {
        const qint64 row = 2 * n2 * k1;
        const bool own = k1 == 0 || k1 == n1 / 2;
        const qint64 lowAt = k1 > n1 / 2 ? row + n2 : row;
        const qint64 highAt = k1 > n1 / 2 || own ? row + n2 : row;
        low[static_cast<size_t>(k1)] = m_buffer + lowAt;
        high[static_cast<size_t>(k1)] = m_buffer + highAt;
        if (own)
            release(bytes(row + n2 / 2), bytes(row + n2 + n2 / 2));
        else
            release(bytes(k1 > n1 / 2 ? row : row + n2), bytes(k1 > n1 / 2 ? row + n2 : row + 2 * n2));
    }
    const qint64 half = m_length / 2;
    out.reserve(half);
    preferHugePages(out);
    out.resize(half);
    gatherRows<1>(low.data(), high.data(), n1, n2, out.data());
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
