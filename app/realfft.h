#pragma once

// Forward transform of real samples, and the amplitude spectrum built on it.

#include <QList>
#include <QtGlobal>

#include <cstddef>

struct RealFftPlan;

// Forward DFT of N real values, N a power of two from 1 to 2^30, on FFTW3.
//
// Output layout of forward() (N doubles): element k for k = 0..N/2 holds Re X_k;
// element N/2 + k for k = 1..N/2-1 holds -Im X_k. X_k = sum_n x_n e^(-2 pi i k n / N),
// not normalised.
//
// The transform runs in place in one buffer of N + 2 doubles that the object
// holds, so the spectrum of a long sound holds its length in doubles once, not
// several times. What a length needs to be transformed (FFTW_ESTIMATE plans, and
// from 2^19 on tables of twiddles) is made the first time an object of that
// length is built and is kept, shared by all objects, for the life of the process.
//
// Objects may be used on any thread: plans are made under one lock, and each
// object executes them on its own buffers.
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

    // The N/2 + 1 complex bins X_k of `count` values zero-padded to length();
    // count at most length(). The caller may overwrite them; they stay until
    // the next call. Null when not valid or count is out of range.
    double (*bins(const double *input, qint64 count))[2];
    double (*bins(const float *input, qint64 count))[2];

    // The amplitudes |X_k| * scale, k = 0..N/2-1, of `count` values zero-padded
    // to length(), replacing `out`. The buffer never holds more than before
    // the call while they are made: the part of it that `out` takes is given
    // back first. False (out emptied) when not valid or count is out of range.
    bool amplitudes(const double *input, qint64 count, double scale, QList<double> &out);
    bool amplitudes(const float *input, qint64 count, double scale, QList<double> &out);

    RealFft(const RealFft &) = delete;
    RealFft &operator=(const RealFft &) = delete;

private:
    template <typename T>
    bool load(const T *input, qint64 count);
    // The long lengths' steps (see realfft.cpp).
    template <typename T>
    void columnsStep(const T *input, qint64 count);
    void transformRow(qint64 k1);
    void rowsToAmplitudes(double scale);
    void rowsToBins();
    void fourStepAmplitudes(double scale, QList<double> &out);
    template <typename T>
    double (*binsOf(const T *input, qint64 count))[2];
    template <typename T>
    bool amplitudesOf(const T *input, qint64 count, double scale, QList<double> &out);
    // Gives whole pages of the buffer's bytes [from, to) back to the system
    // until the next call, which finds them zeroed.
    void release(size_t from, size_t to);

    qint64 m_length = 0;
    double *m_buffer = nullptr;    // N reals in, N/2 + 1 complex bins out
    qint64 m_bufferLength = 0;     // N, also while the object is not valid
    double *m_scratch = nullptr;   // long lengths: a block of columns and a pair of rows
    const RealFftPlan *m_plan = nullptr; // shared, not owned
};

// Linear amplitude spectrum of `samples` zero-padded (or cut) to nFFT frames:
// amplitudes[k] = |X_k| / (nPoints / 2) for k = 0..nFFT/2-1, with nPoints / 2 an
// integer halving; bin 0 is taken as real. `amplitudes` is replaced by a list of
// exactly nFFT/2 values (a length of 1 gives no bins). False, with amplitudes
// emptied, when nFFT is not a valid length, the transform's buffer cannot be
// had, or there are bins but nPoints / 2 is 0.
bool amplitudeSpectrum(const QList<double> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes);
// The same of a sound held as floats, each taken exactly as a double.
bool amplitudeSpectrum(const QList<float> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes);
