#pragma once

// Forward transform of real samples, and the amplitude spectrum built on it.

#include <QList>
#include <QtGlobal>

#include <complex>

struct fftw_plan_s;

// Forward DFT of N real values, N a power of two from 1 to 2^30, on FFTW3's
// real-to-complex transform. The object holds its work buffer; the plan for its
// length is made the first time any object of that length is built, and is kept
// and shared for the life of the process (FFTW_ESTIMATE, in place).
//
// Output layout of forward() (N doubles): element k for k = 0..N/2 holds Re X_k;
// element N/2 + k for k = 1..N/2-1 holds -Im X_k. X_k = sum_n x_n e^(-2 pi i k n / N),
// not normalised.
//
// Objects may be used on any thread: plans are made under one lock, and each
// object executes its plan on its own buffer.
class RealFft
{
public:
    static constexpr qint64 maxLength = qint64(1) << 30;
    static bool isValidLength(qint64 length);

    // An invalid length, or a buffer that cannot be had, gives an object whose
    // isValid() is false.
    explicit RealFft(qint64 length);
    ~RealFft();

    bool isValid() const { return m_plan != nullptr; }
    qint64 length() const { return m_length; }

    // input: length() reals; output: length() doubles in the packed layout.
    // Returns false (and writes nothing) when the object is not valid.
    bool forward(const double *input, double *output);

    // Transforms the first `count` reals of `input`, zero-padded (or cut) to
    // length(), and returns X_0..X_N/2 (N/2 + 1 bins) in the object's buffer,
    // valid until the next transform. Null when the object is not valid.
    const std::complex<double> *bins(const double *input, qint64 count);

    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

private:
    qint64 m_length = 0;
    double *m_buffer = nullptr; // N + 2 doubles: the reals in, N/2 + 1 bins out
    qint64 m_bufferLength = 0;  // N, also while the object is not valid
    fftw_plan_s *m_plan = nullptr; // shared, not owned
};

// Linear amplitude spectrum of `samples` zero-padded (or cut) to nFFT frames:
// amplitudes[k] = |X_k| / (nPoints / 2) for k = 0..nFFT/2-1, with nPoints / 2 an
// integer halving; bin 0 is taken as real. `amplitudes` is resized in place to
// nFFT/2 (a length of 1 gives no bins). False, with amplitudes emptied, when
// nFFT is not a valid length, the transform's buffer cannot be had, or there are
// bins but nPoints / 2 is 0.
bool amplitudeSpectrum(const QList<double> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes);
