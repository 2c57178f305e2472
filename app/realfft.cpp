#include "realfft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace {

// The longest transforms (from about 45 s of sound at 48 kHz) run on FFTW's own
// threads, up to four: more would gain less and take cores the sound server and
// the rest of the desktop may need.
constexpr qint64 kThreadedFrom = qint64(1) << 21;
constexpr int kMostThreads = 4;

int threadsFor(qint64 length)
{
    if (length < kThreadedFrom)
        return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kMostThreads);
}

// One plan per length and alignment of the buffer, made on first use and kept
// for the life of the process. FFTW's planner is not thread-safe: every plan is
// made, and the cache read, under `mutex`; executing a plan on other arrays of
// the same alignment (fftw_execute_dft_r2c) is safe from any thread. Estimated
// plans do not touch the arrays they are made on, so the caller's buffer serves.
class PlanCache
{
public:
    PlanCache()
    {
        // Before any other call into FFTW, as its threads require.
        fftw_init_threads();
    }

    ~PlanCache()
    {
        for (const auto &entry : plans)
            fftw_destroy_plan(entry.second);
    }

    // The plan for `length` (a valid length) on buffers aligned as `buffer`;
    // null if FFTW cannot plan it.
    fftw_plan planFor(qint64 length, double *buffer)
    {
        const std::pair<qint64, int> key{length, fftw_alignment_of(buffer)};
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = plans.find(key);
        if (found != plans.end())
            return found->second;
        fftw_plan_with_nthreads(threadsFor(length));
        const fftw_plan plan = fftw_plan_dft_r2c_1d(static_cast<int>(length), buffer,
                                                    reinterpret_cast<fftw_complex *>(buffer),
                                                    FFTW_ESTIMATE);
        if (plan)
            plans.emplace(key, plan);
        return plan;
    }

private:
    std::mutex mutex;
    std::map<std::pair<qint64, int>, fftw_plan> plans;
};

PlanCache &planCache()
{
    static PlanCache cache;
    return cache;
}

template <typename T>
bool spectrumOf(const QList<T> &samples, qint64 nFFT, qint64 nPoints, QList<double> &amplitudes)
{
    amplitudes = QList<double>(); // the old spectrum goes before the new one is had
    const qint64 half = nFFT / 2;
    if (!RealFft::isValidLength(nFFT) || (half > 0 && nPoints / 2 < 1))
        return false;
    if (half == 0)
        return true;
    // The list is the transform's buffer, zeros for the padding.
    amplitudes = QList<double>(RealFft::bufferLength(nFFT));
    double *buffer = amplitudes.data();
    const qint64 used = std::min<qint64>(samples.size(), nFFT);
    std::copy_n(samples.constData(), used, buffer);
    const double(*bins)[2] = RealFft::forwardInPlace(buffer, nFFT);
    if (!bins) {
        amplitudes = QList<double>();
        return false;
    }
    // One multiplication instead of a division per bin.
    const double scale = 1.0 / static_cast<double>(nPoints / 2);
    buffer[0] = std::abs(bins[0][0]) * scale; // bin 0 is real
    // Amplitude k takes double k, and bin k lies at doubles 2k and 2k + 1: in
    // rising order (and in vectors of rising order) nothing unread is overwritten.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (qint64 k = 1; k < half; ++k)
        buffer[k] = std::sqrt(bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]) * scale;
    amplitudes.resize(half);
    return true;
}

} // namespace

bool RealFft::isValidLength(qint64 length)
{
    return length >= 1 && length <= maxLength && (length & (length - 1)) == 0;
}

double (*RealFft::forwardInPlace(double *buffer, qint64 length))[2]
{
    if (!isValidLength(length))
        return nullptr;
    const fftw_plan plan = planCache().planFor(length, buffer);
    if (!plan)
        return nullptr;
    auto *bins = reinterpret_cast<fftw_complex *>(buffer);
    fftw_execute_dft_r2c(plan, buffer, bins);
    return bins;
}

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
