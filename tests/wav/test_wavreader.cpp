// The WAV reader on well-formed files: sample conversion, interleaving, files
// with more chunks than the canonical layout, and what each outcome leaves behind.

#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <cstring>

#include "testsupport.h"
#include "wav.h"
#include "wavfixture.h"

using namespace wavfixture;

// Writes small well-formed WAV files into a temporary directory, loads them through CWav and
// compares the outcome with values worked out by hand or from the same integers. Most tests pair a
// data function, which gives rows of file bytes and expectations, with a body that Qt Test runs
// once per row. The bytes come from the fixture builders, go to disk through file(), and return
// through LoadWav or LoadFirstChannel. Later tests load twice with one CWav, because part of the
// contract is what a second load replaces and what it leaves alone. Standard error is captured
// where silence, or a single line, is expected.
Q_DECLARE_METATYPE(QList<double>)

namespace {

// Copies the header as raw memory, so one comparison covers all its fields and any difference
// shows as bytes. This needs the header struct to hold the 44 file bytes in order without padding.
QByteArray headerBytes(const CWav &wav)
{
    unsigned char b[44];
    std::memcpy(b, &wav.header, sizeof b);
    return QByteArray(reinterpret_cast<const char *>(b), sizeof b);
}

QList<double> samplesOf(const CWav &wav) { return wav.samples; }

} // namespace

// The directory lives as long as the test object, so files written by one test function stay on
// disk while the others run.
class TestWavReader : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Ends the whole run when the write fails: QVERIFY returns without a value and so cannot be
    // used in a function that returns a string. The path comes back as UTF-8, which is what
    // toStdString produces and what the loader is given.
    std::string file(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        if (!writeBytes(path, bytes))
            qFatal("cannot write fixture %s", qPrintable(path));
        return path.toStdString();
    }

private slots:
    // Qt Test runs this first and skips the other tests if it fails, so file() can rely on the
    // directory being there.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void conversion_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<double>>("expected");

        // 8-bit samples are unsigned with silence at 128, so the value is (byte - 128) / 128: 255
        // gives 127/128 and 1 gives -127/128.
        QTest::newRow("8-bit: 0, 128, 255, 1, 127")
            << 8 << pcm(8, {0, 128, 255, 1, 127})
            << QList<double>{-1.0, 0.0, 127.0 / 128, -127.0 / 128, -1.0 / 128};
        // The divisor is 32768 for both signs, so the lowest value reaches -1.0 exactly while the
        // highest, 32767, stops one step short of 1.0.
        QTest::newRow("16-bit: -32768, 32767, 0, -1, 1")
            << 16 << pcm(16, {-32768, 32767, 0, -1, 1})
            << QList<double>{-1.0, 1 - std::ldexp(1.0, -15), 0.0, -std::ldexp(1.0, -15), std::ldexp(1.0, -15)};
        // The length 15 is given because the data begins with a zero byte, at which a plain C
        // string would end. The bytes 00 00 80 are 0x800000, the lowest 24-bit value, and give
        // -1.0.
        QTest::newRow("24-bit: 00 00 80, FF FF 7F, FF FF FF, 00 00 00, 01 00 00")
            << 24 << QByteArray("\x00\x00\x80\xff\xff\x7f\xff\xff\xff\x00\x00\x00\x01\x00\x00", 15)
            << QList<double>{-1.0, 1 - std::ldexp(1.0, -23), -std::ldexp(1.0, -23), 0.0, std::ldexp(1.0, -23)};
        // Three different bytes per sample make a wrong byte order visible. 01 02 03 reads as
        // 0x030201 = 197121, and FE FD FC as 0xFCFDFE, which less 0x1000000 is -197122, so the
        // sign extension is tested too.
        QTest::newRow("24-bit: least significant byte first")
            << 24 << QByteArray("\x01\x02\x03\xfe\xfd\xfc", 6)
            << QList<double>{0x030201 * std::ldexp(1.0, -23), (0xfcfdfe - 0x1000000) * std::ldexp(1.0, -23)};
    }

    void conversion()
    {
        QFETCH(int, bits);
        QFETCH(QByteArray, data);
        QFETCH(QList<double>, expected);

        const std::string path = file("conv.wav", canonical(1, 48000, static_cast<uint16_t>(bits), data));
        CWav wav;
        StreamCapture err(std::cerr);
        QVERIFY(wav.LoadWav(path));
        QCOMPARE(err.text(), QByteArray());
        // With one channel, the count of samples equals the count of frames, so the expected
        // list's length serves directly.
        QCOMPARE(wav.nSamples, static_cast<uint32_t>(expected.size()));
        QCOMPARE(samplesOf(wav), expected);
        // samplePtr has to follow the list's current storage. A pointer left from before the
        // conversion would dangle once the list is reallocated.
        QCOMPARE(wav.samplePtr, wav.samples.constData());
        QCOMPARE(wav.bytesRead, static_cast<int64_t>(data.size()));
        // The raw bytes are kept as they were in the file, beside the converted values.
        QCOMPARE(QByteArray(wav.rawData.data(), static_cast<qsizetype>(wav.rawData.size())), data);
        QCOMPARE(wav.GetAudioFormat(), uint16_t(1));

        // As floats, every value exactly.
        CWav first;
        QList<float> channel;
        // A float has 24 significant bits and the scale is a power of two, so even 24-bit samples
        // survive the narrowing without rounding. That is why equality is tested here and no
        // tolerance is needed.
        QVERIFY(first.LoadFirstChannel(path, channel));
        QCOMPARE(channel.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i)
            QCOMPARE(static_cast<double>(channel[i]), expected[i]);
        // No spare capacity: the caller keeps this list, so it should take no more memory than its
        // samples.
        QCOMPARE(channel.capacity(), channel.size());
    }

    // The first channel alone, against the reader's interleaved doubles: widths,
    // channel counts, and lengths over several reads (a read holds whole
    // frames: 5461 of 3 × 24 bits), also with a part frame at the end.
    void firstChannel_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("bits");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("extraSamples"); // after the last whole frame
        // 60000 frames of 2 bytes are 120000 bytes, which at 49152 bytes a read takes three reads,
        // the last one partly filled.
        QTest::newRow("mono 16, several reads") << 1 << 16 << 60000 << 0;
        QTest::newRow("mono 24, several reads") << 1 << 24 << 40000 << 0;
        QTest::newRow("stereo 8") << 2 << 8 << 30000 << 0;
        // One extra sample is half a stereo frame. It counts in nSamples but must add nothing to
        // the first channel.
        QTest::newRow("stereo 24, part frame") << 2 << 24 << 20000 << 1;
        // A frame is 9 bytes, so a read takes 5461 × 9 = 49149 bytes. A reader that filled 49152
        // would split a frame and pick the wrong channel from the second read on.
        QTest::newRow("3 channels 24, several reads") << 3 << 24 << 20000 << 2;
        QTest::newRow("5 channels 16, one frame") << 5 << 16 << 1 << 0;
        // 999 samples are one short of a single frame, so the load succeeds and the channel comes
        // back empty.
        QTest::newRow("1000 channels 16, part frame only") << 1000 << 16 << 0 << 999;
    }

    void firstChannel()
    {
        QFETCH(int, channels);
        QFETCH(int, bits);
        QFETCH(int, frames);
        QFETCH(int, extraSamples);
        QList<int32_t> values;
        // Half the range of the width: 128, 32768 or 8388608.
        const int32_t full = 1 << (bits - 1);
        // The step is odd, so the values run through the whole range before they repeat, and
        // neighbours differ enough to expose a sample taken from the wrong channel. With 16 bits
        // the first two are 13 - 32768 = -32755 and 7932 - 32768 = -24836. For 8 bits nothing is
        // subtracted, as those samples are unsigned.
        for (int i = 0; i < frames * channels + extraSamples; ++i)
            values << (i * 7919 + 13) % (2 * full) - (bits == 8 ? 0 : full);
        const std::string path = file("first.wav", canonical(static_cast<uint16_t>(channels), 48000,
                                                             static_cast<uint16_t>(bits), pcm(static_cast<uint16_t>(bits), values)));
        CWav all;
        QVERIFY(all.LoadWav(path));
        QCOMPARE(all.samples.size(), values.size());

        CWav first;
        // The list starts with three values of its own, to show that a load replaces the content
        // and does not append to it. In the row without a whole frame it must end up empty.
        QList<float> channel(3, 1.0f);
        StreamCapture err(std::cerr);
        QVERIFY(first.LoadFirstChannel(path, channel));
        QCOMPARE(err.text(), QByteArray());
        QCOMPARE(first.nSamples, all.nSamples);
        QCOMPARE(first.bytesRead, all.bytesRead);
        // The channel loader must fill in the header just as the full load does, since callers
        // take the sample rate and channel count from it.
        QVERIFY(std::memcmp(&first.header, &all.header, sizeof first.header) == 0);
        QCOMPARE(channel.size(), qsizetype(frames));
        QCOMPARE(channel.capacity(), channel.size());
        // Frame f begins at index f × channels of the interleaved list. The plain loop reports the
        // frame number when a value differs, which QCOMPARE would not.
        for (int f = 0; f < frames; ++f)
            if (static_cast<double>(channel[f]) != all.samples[qsizetype(f) * channels])
                QFAIL(qPrintable(QStringLiteral("frame %1: %2, not %3").arg(f).arg(channel[f]).arg(all.samples[qsizetype(f) * channels])));
        // Nothing else held.
        QCOMPARE(first.rawData.capacity(), size_t(0));
        // The interleaved list stays empty: the samples go straight to the caller's list.
        QVERIFY(first.samples.isEmpty());
    }

    void stereoInterleaving()
    {
        QList<int32_t> values;
        for (int f = 0; f < 1000; ++f) {
            // The left channel rises from -32768 to 28171 while the right falls from 32767 to
            // 25774, so swapped or shifted channels cannot match.
            values << (f * 61) % 65536 - 32768; // left
            values << 32767 - f * 7;            // right
        }
        const std::string path = file("stereo.wav", canonical(2, 44100, 16, pcm(16, values)));
        CWav wav;
        QVERIFY(wav.LoadWav(path));
        QCOMPARE(wav.header.numChannels, uint16_t(2));
        QCOMPARE(wav.header.sampleRate, 44100u);
        // nSamples counts the values of all channels together, 1000 frames × 2, and not frames.
        QCOMPARE(wav.nSamples, 2000u);
        QCOMPARE(wav.samples.size(), 2000);
        for (int f = 0; f < 1000; ++f) {
            QCOMPARE(wav.samplePtr[2 * f], values[2 * f] / 32768.0);
            QCOMPARE(wav.samplePtr[2 * f + 1], values[2 * f + 1] / 32768.0);
        }
    }

    // All rows hold the same format and the same five samples, so one set of expectations in
    // chunkedFiles() serves every layout.
    void chunkedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray fmt = fmtBody(1, 1, 22050, 16);
        const QByteArray data = pcm(16, {-32768, -1, 0, 1, 32767});
        // The text has 13 characters, and the length 14 takes in the terminating zero. The body is
        // 8 + 4 + 14 = 26 bytes, an even size that needs no pad byte.
        const QByteArray info = QByteArray("INFOISFT") + le32(14) + QByteArray("converter 1.0", 14);

        QTest::newRow("LIST before the data") << riff({{"fmt ", fmt}, {"LIST", info}, {"data", data}});
        // The two extra bytes state an extension of length zero, so 18 bytes in all.
        QTest::newRow("format chunk of 18 bytes") << riff({{"fmt ", fmtBody(1, 1, 22050, 16, le16(0))}, {"data", data}});
        // 16 + 2 + 22 = 40 bytes. The format code is 1, so the filler in the extension must not
        // affect the verdict.
        QTest::newRow("format chunk of 40 bytes")
            << riff({{"fmt ", fmtBody(1, 1, 22050, 16, le16(22) + QByteArray(22, '\x5a'))}, {"data", data}});
        QTest::newRow("JUNK before the format, fact after it")
            << riff({{"JUNK", QByteArray(28, '\0')}, {"fmt ", fmt}, {"fact", le32(5)}, {"data", data}});
        // Five bytes and a pad byte: the next tag begins six bytes after the body's start, and a
        // walk that went by the stated size would land one byte early.
        QTest::newRow("odd-sized chunk with its pad byte")
            << riff({{"fmt ", fmt}, {"note", QByteArray("abcde")}, {"data", data}});
        // A chunk of size zero must still move the walk on by its 8-byte header, or it would stay
        // in place.
        QTest::newRow("empty chunks before the data")
            << riff({{"fmt ", fmt}, {"JUNK", {}}, {"PAD ", {}}, {"data", data}});
        QTest::newRow("a chunk after the data") << riff({{"fmt ", fmt}, {"data", data}, {"LIST", info}});
        // The reader has to note where the samples are and go on to the format before it can
        // convert them.
        QTest::newRow("data chunk before the format chunk") << riff({{"data", data}, {"fmt ", fmt}});
        // Writers that leave out the pad byte put the next tag where it belongs.
        QTest::newRow("odd-sized chunk without its pad byte")
            << riff({{"fmt ", fmt}, {"note", QByteArray("abcde"), {}, false}, {"data", data}});
        // The format body is 17 bytes here, of which the first 16 hold the format and the last is
        // passed over.
        QTest::newRow("odd-sized format chunk without its pad byte")
            << riff({{"fmt ", fmt + QByteArray(1, '\0'), {}, false}, {"data", data}});
        // What recorders write for 24 bits and more than two channels, read as PCM.
        QTest::newRow("extensible format, PCM subformat") << riff({{"fmt ", extensibleFmtBody(1, 22050, 16, 1)}, {"data", data}});
    }

    // Whatever the chunks in the file, the header must come out as the canonical 44-byte one, so
    // code that uses its fields need not know about the layout.
    void chunkedFiles()
    {
        QFETCH(QByteArray, bytes);
        const std::string path = file("chunked.wav", bytes);
        CWav wav;
        StreamCapture err(std::cerr);
        QVERIFY(wav.LoadWav(path));
        QCOMPARE(err.text(), QByteArray());
        QCOMPARE(samplesOf(wav), (QList<double>{-1.0, -1 / 32768.0, 0.0, 1 / 32768.0, 32767 / 32768.0}));
        QCOMPARE(wav.header.sampleRate, 22050u);
        // 22050 frames a second × 2 bytes a frame.
        QCOMPARE(wav.header.byteRate, 44100u);
        QCOMPARE(wav.header.blockAlign, uint16_t(2));
        QCOMPARE(wav.header.dataSize, 10u);
        // The RIFF size leaves out the first 8 bytes of the file, the tag and the size field
        // itself.
        QCOMPARE(wav.header.riffSize, static_cast<uint32_t>(bytes.size() - 8));
        QVERIFY(std::memcmp(wav.header.fmtId, "fmt ", 4) == 0);
        // Stays 16 for the rows whose format chunk is 17, 18 or 40 bytes long: the header
        // describes the canonical form and not the chunk as found.
        QCOMPARE(wav.header.fmtSize, 16u);
        // Also 1 for the extensible row, whose own code in the file is a different one: the
        // subformat decides.
        QCOMPARE(wav.header.formatTag, uint16_t(1));
        QCOMPARE(wav.GetAudioFormat(), uint16_t(1));
        QVERIFY(std::memcmp(wav.header.dataId, "data", 4) == 0);
    }

    void dataSizeNotMultipleOfWidth_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QList<double>>("expected");
        // Two whole samples and one byte over. 00 00 40 is 0x400000, half of 2^23, so 0.5; the
        // last byte, 7F, belongs to no sample.
        QTest::newRow("24-bit, 7 bytes") << 24 << QByteArray("\x00\x00\x80\x00\x00\x40\x7f", 7)
                                         << QList<double>{-1.0, 0.5};
        QTest::newRow("16-bit, 5 bytes") << 16 << QByteArray("\x00\x40\x00\xc0\x11", 5)
                                         << QList<double>{0.5, -0.5};
    }

    void dataSizeNotMultipleOfWidth()
    {
        QFETCH(int, bits);
        QFETCH(QByteArray, data);
        QFETCH(QList<double>, expected);
        CWav wav;
        QVERIFY(wav.LoadWav(file("odd.wav", canonical(1, 8000, static_cast<uint16_t>(bits), data))));
        QCOMPARE(wav.nSamples, static_cast<uint32_t>(expected.size()));
        QCOMPARE(samplesOf(wav), expected);
        // The odd byte at the end is read and counted, although it is left out of nSamples and the
        // samples.
        QCOMPARE(wav.bytesRead, static_cast<int64_t>(data.size()));
    }

    void nextLoadReplacesSamples_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("shorter after longer") << 300 << 7;
        QTest::newRow("longer after shorter") << 7 << 300;
        QTest::newRow("same length") << 50 << 50;
    }

    void nextLoadReplacesSamples()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        // The first file holds 1000 throughout and the second 0, -1, -2 and so on, so a value left
        // from the first load stands out.
        QList<int32_t> a(first, 1000), b;
        for (int i = 0; i < second; ++i)
            b << -i;
        CWav wav;
        QVERIFY(wav.LoadWav(file("a.wav", canonical(1, 48000, 16, pcm(16, a)))));
        QVERIFY(wav.LoadWav(file("b.wav", canonical(1, 48000, 16, pcm(16, b)))));
        QCOMPARE(wav.nSamples, static_cast<uint32_t>(second));
        QList<double> expected;
        for (int32_t v : b)
            expected << v / 32768.0;
        QCOMPARE(samplesOf(wav), expected);
        // The raw buffer must shrink as well: 7 samples after 300 leave 14 bytes.
        QCOMPARE(wav.rawData.size(), static_cast<size_t>(2 * second));
    }

    void sharedSamplesAreNotOverwritten()
    {
        CWav wav;
        QVERIFY(wav.LoadWav(file("a.wav", canonical(1, 48000, 16, pcm(16, {100, 200, 300})))));
        // The copy shares its storage with the reader's list until one of them is written to. The
        // next load has the same length, where reusing the storage in place would change this
        // copy.
        const QList<double> kept = wav.samples; // implicitly shared copy
        QVERIFY(wav.LoadWav(file("b.wav", canonical(1, 48000, 16, pcm(16, {-5, -6, -7})))));
        QCOMPARE(kept, (QList<double>{100 / 32768.0, 200 / 32768.0, 300 / 32768.0}));
        QCOMPARE(samplesOf(wav), (QList<double>{-5 / 32768.0, -6 / 32768.0, -7 / 32768.0}));
    }

    void utf8Path()
    {
        CWav wav;
        // The name has letters outside ASCII, so the loader must take the bytes of the path as
        // UTF-8.
        const std::string path = file(QString::fromUtf8("stímulus ü.wav"), canonical(1, 48000, 8, pcm(8, {0, 255})));
        QVERIFY(wav.LoadWav(path));
        QCOMPARE(samplesOf(wav), (QList<double>{-1.0, 127.0 / 128}));
    }

    // What each outcome of a load leaves behind after a good load.
    void stateLeftBehind_data()
    {
        QTest::addColumn<QByteArray>("bytes");     // empty with missing: no file at all
        QTest::addColumn<bool>("missing");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("header");    // expected 44 bytes; empty: the previous
        QTest::addColumn<int>("nSamples");         // -1: the previous
        QTest::addColumn<QByteArray>("raw");       // expected raw bytes; "prev": the previous
        QTest::addColumn<QList<double>>("samples"); // expected; {42}: the previous

        // A marker: 42 lies outside -1.0 to 1.0, so no converted sample can be mistaken for it.
        const QList<double> prev{42};
        const QByteArray fmt16 = fmtBody(1, 2, 32000, 16);
        const QByteArray wave = canonical(2, 32000, 16, pcm(16, {16384, -16384}));
        const QByteArray notWave = riff({{"fmt ", fmt16}, {"data", pcm(16, {1, 2})}}, {}, "RIFF", "AVI ");
        const QByteArray float3 = canonical(1, 32000, 16, pcm(16, {1}), 3);
        const QByteArray bits32 = canonical(1, 32000, 32, QByteArray(8, '\0'));
        // With no samples the file is its 44-byte header, which is why the row below uses it whole
        // as the expected header.
        const QByteArray zeroData = canonical(1, 11025, 16, {});
        // Six sample bytes less three: the header still states three samples, and one and a half
        // are there.
        QByteArray shortData = canonical(1, 32000, 16, pcm(16, {1, 2, 3}));
        shortData.chop(3);
        const QByteArray tiny = wave.left(20);

        QTest::newRow("open failed") << QByteArray() << true << false << QByteArray() << -1 << QByteArray("prev") << prev;
        QTest::newRow("empty file") << QByteArray() << false << false << QByteArray() << -1 << QByteArray("prev") << prev;
        // The 20 bytes read are followed by 24 zeros to fill the 44, so nothing of the earlier
        // header shows through.
        QTest::newRow("20-byte file: its bytes, zero-padded")
            << tiny << false << false << (tiny + QByteArray(24, '\0')) << -1 << QByteArray("prev") << prev;
        // From this row on, a refused file leaves its own header behind while the sample count,
        // raw bytes and samples stay those of the good load. A caller must therefore go by the
        // result and not by the header.
        QTest::newRow("not WAVE") << notWave << false << false << notWave.left(44) << -1 << QByteArray("prev") << prev;
        QTest::newRow("format code 3") << float3 << false << false << float3.left(44) << -1 << QByteArray("prev") << prev;
        QTest::newRow("32 bits") << bits32 << false << false << bits32.left(44) << -1 << QByteArray("prev") << prev;
        // The one accepted case that keeps old content: the count becomes 0, but the raw bytes and
        // samples of the load before remain.
        QTest::newRow("accepted, data size zero")
            << zeroData << false << true << zeroData << 0 << QByteArray("prev") << prev;
        // Accepted with the stated count of 3, the three bytes that were there, and no samples.
        QTest::newRow("accepted, data area short")
            << shortData << false << true << shortData.left(44) << 3 << QByteArray("\x01\x00\x02", 3) << QList<double>{};
        QTest::newRow("accepted, complete")
            << wave << false << true << wave.left(44) << 2 << pcm(16, {16384, -16384}) << QList<double>{0.5, -0.5};
    }

    void stateLeftBehind()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, missing);
        QFETCH(bool, result);
        QFETCH(QByteArray, header);
        QFETCH(int, nSamples);
        QFETCH(QByteArray, raw);
        QFETCH(QList<double>, samples);

        CWav wav;
        // Four 8-bit samples: the previous count that the checks below expect is this 4.
        const QByteArray good = canonical(1, 48000, 8, pcm(8, {0, 128, 192, 255}));
        QVERIFY(wav.LoadWav(file("good.wav", good)));
        const QList<double> prevSamples = wav.samples;
        const std::vector<char> prevRaw = wav.rawData;
        const int64_t prevBytesRead = wav.bytesRead;

        // The name absent.wav is not written by any test here, so opening it fails.
        const std::string path = missing ? m_dir.filePath("absent.wav").toStdString() : file("next.wav", bytes);
        StreamCapture err(std::cerr);
        QCOMPARE(wav.LoadWav(path), result);

        QCOMPARE(headerBytes(wav), header.isEmpty() ? good.left(44) : header);
        QCOMPARE(wav.nSamples, nSamples < 0 ? 4u : static_cast<uint32_t>(nSamples));
        if (raw == "prev") {
            QVERIFY(wav.rawData == prevRaw);
            QCOMPARE(wav.bytesRead, prevBytesRead);
        } else {
            QCOMPARE(QByteArray(wav.rawData.data(), static_cast<qsizetype>(wav.rawData.size())), raw);
            QCOMPARE(wav.bytesRead, static_cast<int64_t>(raw.size()));
        }
        QCOMPARE(samplesOf(wav), samples == QList<double>{42} ? prevSamples : samples);
        QCOMPARE(wav.samplePtr, wav.samples.constData());
        // A refusal writes one line and an accepted load none, even when the data is short. The
        // good load ran before the capture began.
        QCOMPARE(err.text().count('\n'), result ? 0 : 1);
    }

    void convertDataUnsupportedWidth_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("32 bits") << 32 << QByteArray("32-bit PCM is not working yet.\n");
        QTest::newRow("12 bits") << 12 << QByteArray("Not recognizable bits per sample. \n");
        QTest::newRow("0 bits") << 0 << QByteArray("Not recognizable bits per sample. \n");
    }

    void convertDataUnsupportedWidth()
    {
        QFETCH(int, bits);
        QFETCH(QByteArray, line);
        CWav wav;
        QVERIFY(wav.LoadWav(file("w.wav", canonical(1, 48000, 16, pcm(16, {1, 2, 3, 4})))));
        QCOMPARE(wav.samples.size(), 4);
        // LoadWav refuses such widths, so the field is changed after an accepted load to reach the
        // conversion's own check.
        wav.header.bitsPerSample = static_cast<uint16_t>(bits);
        StreamCapture err(std::cerr);
        wav.ConvertData();
        QCOMPARE(err.text(), line);
        // The four samples from the load must go, so that values converted at another width are
        // not taken for the result.
        QVERIFY(wav.samples.isEmpty());
        QCOMPARE(wav.samplePtr, wav.samples.constData());
    }

    // Counts that disagree with the buffer never make the conversion read past it.
    void convertDataStaysInsideRawData()
    {
        CWav wav;
        QVERIFY(wav.LoadWav(file("w.wav", canonical(1, 48000, 24, pcm(24, {1, 2, 3, 4})))));
        // Four 24-bit samples need 12 bytes. With 5 left, the result is an empty list and not the
        // one sample that would still fit.
        wav.rawData.resize(5);
        wav.ConvertData();
        QVERIFY(wav.samples.isEmpty());
        QCOMPARE(wav.samplePtr, wav.samples.constData());
    }

    void headerSizeIsConstant()
    {
        CWav wav;
        QCOMPARE(wav.GetHeaderSize(), 44);
        QVERIFY(wav.LoadWav(file("g.wav", canonical(1, 48000, 16, pcm(16, {1})))));
        QCOMPARE(wav.GetHeaderSize(), 44);
        StreamCapture err(std::cerr);
        // A refused file of four bytes does not change the answer: the size is that of the
        // canonical header and not of what was read.
        QVERIFY(!wav.LoadWav(file("t.wav", QByteArray("RIFF"))));
        QCOMPARE(wav.GetHeaderSize(), 44);
    }

    void audioFormatOfLastAcceptedHeader()
    {
        CWav wav;
        QCOMPARE(wav.GetAudioFormat(), uint16_t(0));
        StreamCapture err(std::cerr);
        QVERIFY(!wav.LoadWav(file("f.wav", canonical(1, 48000, 16, pcm(16, {1}), 3))));
        QCOMPARE(wav.GetAudioFormat(), uint16_t(0));
        QVERIFY(wav.LoadWav(file("g.wav", canonical(1, 48000, 16, pcm(16, {1})))));
        QCOMPARE(wav.GetAudioFormat(), uint16_t(1));
        // The refused header carries 65534, yet the answer stays 1 from the last accepted load.
        // The format code is thus separate from the header field, which a refused file does
        // overwrite.
        QVERIFY(!wav.LoadWav(file("e.wav", canonical(1, 48000, 16, pcm(16, {1}), 65534))));
        QCOMPARE(wav.GetAudioFormat(), uint16_t(1));
    }

    // A list the caller shares stays the caller's when its reader goes.
    void sharedSamplesStayTheCallers()
    {
        // Declared outside the block, so it outlives the reader whose list it shares.
        QList<double> kept;
        {
            CWav gone;
            QVERIFY(gone.LoadWav(file("a.wav", canonical(1, 48000, 16, pcm(16, {100, 200, 300})))));
            kept = gone.samples;
        }
        CWav wav;
        QVERIFY(wav.LoadWav(file("b.wav", canonical(1, 48000, 16, pcm(16, {-5, -6, -7})))));
        QCOMPARE(kept, (QList<double>{100 / 32768.0, 200 / 32768.0, 300 / 32768.0}));
        QCOMPARE(samplesOf(wav), (QList<double>{-5 / 32768.0, -6 / 32768.0, -7 / 32768.0}));
        // The second reader must have storage of its own. Had it taken over memory still held by
        // the kept list, the two pointers would be equal.
        QVERIFY(wav.samplePtr != kept.constData());
    }

    void freshObject()
    {
        // Being const, the object also shows that these members can be read before any load.
        const CWav wav;
        QCOMPARE(headerBytes(wav), QByteArray(44, '\0'));
        QVERIFY(wav.rawData.empty());
        QVERIFY(wav.samples.isEmpty());
        QCOMPARE(wav.bytesRead, int64_t(0));
        QCOMPARE(wav.nSamples, 0u);
        QCOMPARE(wav.samplePtr, nullptr);
    }
};

LULLEN_TEST_MAIN(TestWavReader)
#include "test_wavreader.moc"
