#include "loopback.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <random>

int64_t Loopback::monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Loopback::~Loopback()
{
    stop();
}

bool Loopback::start(const std::string &source, int rateHz, std::string *error)
{
    m_rateHz = rateHz;
    m_loop = pa_threaded_mainloop_new();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop), "bench_timing loopback");
    pa_context_set_state_callback(m_context, &Loopback::onState, this);
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        *error = std::string("cannot connect to the sound server: ")
                 + pa_strerror(pa_context_errno(m_context));
        stop();
        return false;
    }
    pa_threaded_mainloop_lock(m_loop);
    pa_threaded_mainloop_start(m_loop);
    for (;;) {
        const pa_context_state_t state = pa_context_get_state(m_context);
        if (state == PA_CONTEXT_READY)
            break;
        if (!PA_CONTEXT_IS_GOOD(state)) {
            *error = std::string("sound server connection failed: ")
                     + pa_strerror(pa_context_errno(m_context));
            pa_threaded_mainloop_unlock(m_loop);
            stop();
            return false;
        }
        pa_threaded_mainloop_wait(m_loop);
    }

    // At the source's own rate (rateHz only until the server says it): a
    // capture the server resampled would smear the edges it is to find.
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, uint32_t(rateHz), 1};
    m_stream = pa_stream_new(m_context, "monitor capture", &sampleFormat, nullptr);
    pa_stream_set_state_callback(m_stream, &Loopback::onStreamState, this);
    pa_stream_set_read_callback(m_stream, &Loopback::onRead, this);
    pa_stream_set_overflow_callback(
        m_stream,
        [](pa_stream *, void *self) {
            auto *me = static_cast<Loopback *>(self);
            std::lock_guard<std::mutex> lock(me->m_mutex);
            me->m_overflow = true;
        },
        this);
    // Small fragments (2 ms), so the capture keeps up closely.
    pa_buffer_attr attr{};
    attr.maxlength = uint32_t(-1);
    attr.fragsize = uint32_t(rateHz / 500 * sizeof(float));
    const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_FIX_RATE);
    if (pa_stream_connect_record(m_stream, source.c_str(), &attr, flags) < 0) {
        *error = std::string("cannot record ") + source + ": "
                 + pa_strerror(pa_context_errno(m_context));
        pa_threaded_mainloop_unlock(m_loop);
        stop();
        return false;
    }
    for (;;) {
        const pa_stream_state_t state = pa_stream_get_state(m_stream);
        if (state == PA_STREAM_READY)
            break;
        if (!PA_STREAM_IS_GOOD(state)) {
            *error = std::string("cannot record ") + source + ": "
                     + pa_strerror(pa_context_errno(m_context));
            pa_threaded_mainloop_unlock(m_loop);
            stop();
            return false;
        }
        pa_threaded_mainloop_wait(m_loop);
    }
    m_rateHz = int(pa_stream_get_sample_spec(m_stream)->rate);
    pa_threaded_mainloop_unlock(m_loop);
    return true;
}

void Loopback::stop()
{
    if (m_loop)
        pa_threaded_mainloop_stop(m_loop);
    if (m_stream) {
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }
    if (m_context) {
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        m_context = nullptr;
    }
    if (m_loop) {
        pa_threaded_mainloop_free(m_loop);
        m_loop = nullptr;
    }
}

void Loopback::onState(pa_context *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<Loopback *>(self)->m_loop, 0);
}

void Loopback::onStreamState(pa_stream *, void *self)
{
    pa_threaded_mainloop_signal(static_cast<Loopback *>(self)->m_loop, 0);
}

void Loopback::onRead(pa_stream *stream, size_t, void *self)
{
    auto *me = static_cast<Loopback *>(self);
    const void *data = nullptr;
    size_t nbytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
        if (pa_stream_peek(stream, &data, &nbytes) < 0 || nbytes == 0)
            return;
        {
            std::lock_guard<std::mutex> lock(me->m_mutex);
            if (data) {
                const auto *f = static_cast<const float *>(data);
                me->m_samples.insert(me->m_samples.end(), f, f + nbytes / sizeof(float));
            } else {
                me->m_samples.resize(me->m_samples.size() + nbytes / sizeof(float), 0.0f);
            }
        }
        pa_stream_drop(stream);
    }
    const int64_t now = monotonicNs();
    {
        std::lock_guard<std::mutex> lock(me->m_mutex);
        me->m_arrivals.push_back({now, int64_t(me->m_samples.size())});
    }
    if (!me->m_timingPending && now - me->m_lastTimingNs >= 10000000) {
        if (pa_operation *op = pa_stream_update_timing_info(stream, &Loopback::onTiming, me)) {
            pa_operation_unref(op);
            me->m_timingPending = true;
            me->m_lastTimingNs = now;
        }
    }
}

void Loopback::onTiming(pa_stream *stream, int success, void *self)
{
    auto *me = static_cast<Loopback *>(self);
    me->m_timingPending = false;
    const pa_timing_info *info = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (!info || info->write_index_corrupt || info->write_index <= 0)
        return;
    // When the server stamped the report, it had written the capture up to
    // write_index; a monitor gets the samples as the sink renders them,
    // sink_usec before they are played, and a real source source_usec after.
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    const int64_t mono = monotonicNs();
    const int64_t stampReal = int64_t(info->timestamp.tv_sec) * 1000000000
                              + int64_t(info->timestamp.tv_usec) * 1000;
    const int64_t nowReal = int64_t(real.tv_sec) * 1000000000 + real.tv_nsec;
    double stampNs = double(mono - (nowReal - stampReal));
    // With clocks in step the stamp is the server's, taken just after it read
    // its counts, which it did after the question reached it: between the
    // question and the stamp, halfway give or take half of that leg
    // (transport_usec is the way back, after the counts were read). Else the
    // library stamps the report halfway through the round trip.
    double legNs = 2.0 * double(info->transport_usec) * 1000.0;
    if (info->synchronized_clocks) {
        legNs = std::max(0.0, stampNs - double(me->m_lastTimingNs));
        stampNs -= legNs / 2.0;
    }
    const int64_t index = info->write_index / int64_t(sizeof(float));
    const double renderedNs =
        stampNs + double(info->sink_usec) * 1000.0 - double(info->source_usec) * 1000.0;
    std::lock_guard<std::mutex> lock(me->m_mutex);
    const double rateHz = pa_stream_get_sample_spec(stream)->rate;
    me->m_datings.push_back({index, renderedNs - double(index) * 1e9 / rateHz, legNs,
                             info->sink_usec, info->source_usec, info->transport_usec});
}

std::vector<float> Loopback::samples(int64_t from) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    from = std::clamp<int64_t>(from, 0, int64_t(m_samples.size()));
    return std::vector<float>(m_samples.begin() + from, m_samples.end());
}

double Loopback::arrivalRatePpm(int64_t from, int64_t to) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The earliest arrival of a sample at or after each index: a fragment
    // comes no earlier than the sink rendered it, and after it by a varying
    // lag; the earliest of many, over a long span, follow the sink's pace.
    const auto at = [this](int64_t index) {
        auto it = std::lower_bound(m_arrivals.begin(), m_arrivals.end(), index,
                                   [](const Arrival &a, int64_t i) { return a.count < i; });
        return it == m_arrivals.end() ? m_arrivals.back() : *it;
    };
    if (m_arrivals.size() < 2)
        return 0.0;
    const Arrival a = at(from), b = at(to);
    if (b.ns <= a.ns)
        return 0.0;
    return (double(b.count - a.count) * 1e9 / double(b.ns - a.ns) / m_rateHz - 1.0) * 1e6;
}

int64_t Loopback::arrivalNs(int64_t index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::upper_bound(m_arrivals.begin(), m_arrivals.end(), index,
                               [](int64_t i, const Arrival &a) { return i < a.count; });
    return it == m_arrivals.end() ? -1 : it->ns;
}

int64_t Loopback::sampleCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return int64_t(m_samples.size());
}

bool Loopback::overflowed() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_overflow;
}

static double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

Loopback::Fit Loopback::fitNear(int64_t index) const
{
    const int64_t window = 2 * m_rateHz;
    double shortest = 1e18;
    for (const Dating &d : m_datings) {
        if (d.firstIndex >= index - window && d.firstIndex <= index + window)
            shortest = std::min(shortest, d.legNs);
    }
    // Legs within 50 µs of the shortest; x: samples from `index`, y: origin.
    struct Point
    {
        double x, y;
    };
    std::vector<Point> points;
    for (const Dating &d : m_datings) {
        if (d.firstIndex >= index - window && d.firstIndex <= index + window
            && d.legNs <= shortest + 50000.0)
            points.push_back({double(d.firstIndex - index), d.originNs});
    }
    Fit fit;
    if (points.empty())
        return fit;
    // A line, not one offset: the sink's clock drifts against the monotonic
    // one (a null sink some 300-800 ppm, up to 1.6 ms over the window's two seconds).
    // Its slope is the median of the slopes between pairs of reports, which
    // neither the held-back reports nor a stray one move.
    std::vector<double> slopes;
    for (size_t i = 0; i < points.size(); ++i) {
        for (size_t j = i + 1; j < points.size(); ++j) {
            if (points[j].x != points[i].x)
                slopes.push_back((points[j].y - points[i].y) / (points[j].x - points[i].x));
        }
    }
    const double slope = slopes.empty() ? 0.0 : median(std::move(slopes));
    std::vector<double> offsets;
    for (const Point &p : points)
        offsets.push_back(p.y - slope * p.x);
    std::sort(offsets.begin(), offsets.end());
    // The lowest offsets that at least three reports share: those made when
    // the monitor held nothing back. (A lone report lower still is a misreading.)
    // The reports' own scatter is some tens of µs; one held fragment, a few hundred.
    constexpr double kAgreeNs = 100000.0;
    constexpr size_t kAgreeing = 3;
    std::vector<double> lowest;
    for (size_t i = 0; i < offsets.size() && lowest.size() < kAgreeing; ++i) {
        lowest.clear();
        for (size_t j = i; j < offsets.size() && offsets[j] <= offsets[i] + kAgreeNs; ++j)
            lowest.push_back(offsets[j]);
    }
    if (lowest.size() < kAgreeing)
        lowest = offsets; // too few reports to tell: all of them
    fit.originNs = median(lowest);
    for (double &o : lowest)
        o = std::abs(o - fit.originNs);
    fit.spreadNs = median(std::move(lowest));
    return fit;
}

double Loopback::renderedAtNs(double index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return fitNear(int64_t(std::llround(index))).originNs + index * 1e9 / m_rateHz;
}

double Loopback::datingSpreadNs(int64_t index) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return fitNear(index).spreadNs;
}

void Loopback::dumpDatings(const std::string &path) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (FILE *f = std::fopen(path.c_str(), "w")) {
        for (const Dating &d : m_datings)
            std::fprintf(f, "%lld %.0f %.0f %llu %llu %llu\n", static_cast<long long>(d.firstIndex),
                         d.originNs, d.legNs, static_cast<unsigned long long>(d.sinkUs),
                         static_cast<unsigned long long>(d.sourceUs),
                         static_cast<unsigned long long>(d.transportUs));
        std::fclose(f);
    }
}

std::vector<float> loopbackBurst(int frames, int rateHz, unsigned seed, float level)
{
    std::mt19937 rng(seed);
    std::vector<float> v(size_t(std::max(frames, 0)));
    for (float &x : v)
        x = (rng() & 1u) ? level : -level;
    return resampled(v, rateHz, rateHz, 0.0, frames, 0.8);
}

std::vector<float> resampled(const std::vector<float> &signal, int fromHz, int toHz, double shift,
                             int count, double cutoff)
{
    constexpr int kTaps = 32; // either side, Blackman-windowed sinc
    const double step = double(fromHz) / toHz; // signal frames per output frame
    cutoff = std::min(cutoff, 1.0 / step);
    std::vector<float> out(size_t(std::max(count, 0)));
    for (int m = 0; m < count; ++m) {
        const double u = (m + shift) * step; // in signal frames
        const auto centre = int64_t(std::floor(u));
        double sum = 0.0;
        for (int64_t n = centre - kTaps; n <= centre + kTaps; ++n) {
            if (n < 0 || n >= int64_t(signal.size()))
                continue;
            const double x = u - double(n);
            if (std::abs(x) >= kTaps)
                continue;
            const double w = 0.42 + 0.5 * std::cos(M_PI * x / kTaps) + 0.08 * std::cos(2 * M_PI * x / kTaps);
            const double a = M_PI * cutoff * x;
            sum += signal[size_t(n)] * w * (x == 0.0 ? cutoff : cutoff * std::sin(a) / a);
        }
        out[size_t(m)] = float(sum);
    }
    return out;
}

double placeEdge(const std::vector<float> &capture, const std::vector<float> &edge, int64_t near,
                 int search, double *quality)
{
    const auto m = int64_t(edge.size());
    double edgeEnergy = 0;
    for (float x : edge)
        edgeEnergy += double(x) * x;
    std::vector<double> score;
    const int64_t from = near - search;
    for (int64_t at = from; at <= near + search; ++at) {
        double sum = 0, energy = 0;
        if (at >= 0 && at + m <= int64_t(capture.size())) {
            for (int64_t j = 0; j < m; ++j) {
                sum += double(capture[size_t(at + j)]) * edge[size_t(j)];
                energy += double(capture[size_t(at + j)]) * capture[size_t(at + j)];
            }
        }
        score.push_back(energy > 0 ? sum / std::sqrt(energy * edgeEnergy) : 0.0);
    }
    const auto best = int64_t(std::max_element(score.begin(), score.end()) - score.begin());
    *quality = score[size_t(best)];
    if (best == 0 || best + 1 >= int64_t(score.size()) || *quality <= 0)
        return -1;
    // The peak between frames, by the parabola through it and its neighbours.
    const double a = score[size_t(best - 1)], b = score[size_t(best)], c = score[size_t(best + 1)];
    const double denominator = a - 2 * b + c;
    return double(from + best) + (denominator < 0 ? 0.5 * (a - c) / denominator : 0.0);
}
