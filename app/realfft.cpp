#include "realfft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

bool RealFft::isValidLength(qint64 length)
{
    return length >= 1 && length <= maxLength && (length & (length - 1)) == 0;
}

RealFft::RealFft(qint64 length)
{
    if (!isValidLength(length))
        return;
    const int n = static_cast<int>(length);
    m_in = fftw_alloc_real(static_cast<size_t>(n));
    m_spectrum = fftw_alloc_complex(static_cast<size_t>(n / 2 + 1));
    if (!m_in || !m_spectrum)
        return;
    // FFTW_ESTIMATE plans in microseconds and leaves the buffers alone.
    m_plan = fftw_plan_dft_r2c_1d(n, m_in, m_spectrum, FFTW_ESTIMATE);
    if (m_plan)
        m_length = length;
}

RealFft::~RealFft()
{
    if (m_plan)
        fftw_destroy_plan(m_plan);
    fftw_free(m_spectrum);
    fftw_free(m_in);
}

bool RealFft::forward(const double *input, double *output)
{
    if (!m_plan)
        return false;
    const qint64 n = m_length;
    std::memcpy(m_in, input, static_cast<size_t>(n) * sizeof(double));
    fftw_execute(m_plan);
    const fftw_complex *x = m_spectrum;
    const qint64 half = n / 2;
    for (qint64 k = 0; k <= half; ++k)
        output[k] = x[k][0];
    for (qint64 k = 1; k < half; ++k)
        output[half + k] = -x[k][1];
    return true;
}

bool amplitudeSpectrum(const QList<double> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes)
{
    RealFft fft(nFFT);
    if (!fft.isValid()) {
        amplitudes.resize(0);
        return false;
    }
    const qint64 half = nFFT / 2;
    if (half > 0 && nPoints / 2 < 1) {
        amplitudes.resize(0);
        return false;
    }
    amplitudes.resize(half);
    if (half == 0)
        return true;

    std::unique_ptr<double[]> x(new double[static_cast<size_t>(nFFT)]);
    std::unique_ptr<double[]> out(new double[static_cast<size_t>(nFFT)]);
    const qint64 used = std::min<qint64>(samples.size(), nFFT);
    std::copy(samples.cbegin(), samples.cbegin() + used, x.get());
    std::fill(x.get() + used, x.get() + nFFT, 0.0);
    fft.forward(x.get(), out.get());

    const double divisor = static_cast<double>(nPoints / 2);
    amplitudes[0] = std::abs(out[0]) / divisor;
    for (qint64 k = 1; k < half; ++k) {
        const double re = out[k];
        const double im = -out[half + k];
        amplitudes[k] = std::sqrt(re * re + im * im) / divisor;
    }
    return true;
}
