#pragma once

// Records a PulseAudio source (here the null sink's monitor) on its own thread
// and dates every captured sample on CLOCK_MONOTONIC, the clock QElapsedTimer
// and the sound server use, so what the program did and what was rendered can
// be compared on one time line.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct pa_context;
struct pa_stream;
struct pa_threaded_mainloop;

class Loopback
{
public:
    Loopback() = default;
    ~Loopback();
    Loopback(const Loopback &) = delete;
    Loopback &operator=(const Loopback &) = delete;

    // Starts capturing `source` as float32 mono at the source's own rate
    // (rateHz() once started). False, with the reason in `error`, when the
    // server or the source cannot be reached.
    bool start(const std::string &source, int rateHz, std::string *error);
    void stop();

    int rateHz() const { return m_rateHz; }
    // Samples captured so far, from index `from` on.
    std::vector<float> samples(int64_t from = 0) const;
    int64_t sampleCount() const;
    // CLOCK_MONOTONIC time (ns) at which sample `index` was rendered by the sink.
    // The capture is dated by the server's own timing reports, asked for every
    // 10 ms: how far it has written the capture, and how long before their
    // rendering the sink hands the newest samples to its monitor, stamped with
    // the server's clock when it took them (not the client library's smoothed
    // interpolation, which wanders by a millisecond over seconds).
    //
    // A monitor does not pass on at once all that the sink rendered: what the
    // sink might still rewind, it holds back until the next block, and the
    // report does not count it. So a report dates the capture late by what was
    // held at that moment (a 48 kHz sink: 0, 23 or 46 frames, 0, 0.48 or
    // 0.96 ms; a 44.1 kHz one with a second stream holds up to 1.1 ms, at times
    // for a second or more), never early. Of the reports within two seconds
    // of `index` with the shortest
    // legs, the lowest offset that at least three of them share (those made
    // when nothing was held), on a line that follows the sink's drift, fixes
    // the dating. A real source (a line-in) holds nothing back. A sound card's
    // monitor always holds some back: record the card through a line-in instead.
    double renderedAtNs(double index) const;
    // Spread (ns, median absolute deviation) of the reports that fix it.
    double datingSpreadNs(int64_t index) const;
    bool overflowed() const;
    // The sink's pace between two capture indices by the capture's arrival on
    // the monotonic clock, ppm above the nominal rate: free of the server's
    // own reports and dating, good over tens of seconds.
    double arrivalRatePpm(int64_t from, int64_t to) const;
    // When capture sample `index` reached the harness (monotonic ns); -1 if not yet.
    int64_t arrivalNs(int64_t index) const;
    // Writes one line per timing report: sample index, origin (ns), leg (ns),
    // and the report's sink_usec, source_usec and transport_usec.
    void dumpDatings(const std::string &path) const;

    static int64_t monotonicNs();

private:
    static void onState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onRead(pa_stream *stream, size_t nbytes, void *self);
    static void onTiming(pa_stream *stream, int success, void *self);

    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_stream = nullptr;
    int m_rateHz = 48000;

    mutable std::mutex m_mutex;
    std::vector<float> m_samples;
    struct Dating
    {
        int64_t firstIndex;
        double originNs; // estimated time of sample 0, ns
        double legNs;    // the report's moment is known to within half of this
        uint64_t sinkUs, sourceUs, transportUs;
    };
    struct Fit
    {
        double originNs = 0; // of sample 0, at `index`
        double spreadNs = 0;
    };
    // The lower line through the datings near `index` (see renderedAtNs).
    Fit fitNear(int64_t index) const;

    std::vector<Dating> m_datings;
    struct Arrival
    {
        int64_t ns;    // monotonic, when a read finished
        int64_t count; // samples captured by then
    };
    std::vector<Arrival> m_arrivals;
    bool m_overflow = false;
    bool m_timingPending = false;  // capture thread
    int64_t m_lastTimingNs = 0;    // capture thread: when the pending report was asked for
};

// The test sound: `frames` of binary noise of ±level at rateHz, kept below 0.8
// of the Nyquist frequency, so that a resampler passes it whole and a capture
// at any rate can be matched to it; its first and last frames are sharp edges.
std::vector<float> loopbackBurst(int frames, int rateHz, unsigned seed, float level);

// `signal` (at fromHz) as a band-limited signal sampled at toHz, at moments
// (m + shift) / toHz from its frame 0, m = 0..count-1: what an ideal resampler
// hands on. At the same rate and no shift, the signal itself. cutoff: the band
// kept, as a fraction of the lower Nyquist frequency.
std::vector<float> resampled(const std::vector<float> &signal, int fromHz, int toHz, double shift,
                             int count, double cutoff = 1.0);

// The index (fractional) in `capture` at which `edge[0]` lies, searched within
// `search` frames of `near`; -1 when the capture does not hold it there.
// *quality: the normalised correlation at that place (1: the very same).
double placeEdge(const std::vector<float> &capture, const std::vector<float> &edge, int64_t near,
                 int search, double *quality);
