// The WAV reader on malformed input: truncation, lying sizes, odd format fields,
// unusual structure and I/O failures. Each crafted file must give its result and
// line, and the reader must neither read nor allocate beyond what the file holds.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "testsupport.h"
#include "wav.h"
#include "wavfixture.h"

using namespace wavfixture;

// Feeds the reader crafted files with cut, contradictory or unusual content and checks the
// verdict, the line on standard error, the counts and the memory held. Small builders compose the
// files chunk by chunk, so a stated size can differ from the bytes really written. One table
// drives LoadWav and LoadFirstChannel over the same bytes, and the two must agree; another checks
// the exact reason in LoadWav and probeWav. The last groups use sparse files of gigabytes, to show
// that probing depends on the header and file size, and paths that cannot be opened as a regular
// file, which must leave the previous load untouched.
Q_DECLARE_METATYPE(WavError)

namespace {

// The line's beginning only; malformed() adds the path and the newline. Many kinds of refusal
// share this text, and error() tells them apart.
const QByteArray kNotWav = "Not a WAV file: ";
const QByteArray kNotPcm = "Not a PCM (linear quantitation) WAV file: ";
const QByteArray kBits = "Not a 8-bit, 16-bit, or 24-bit WAV file: ";

// Eight 16-bit samples, 16 bytes.
QByteArray eight() { return pcm(16, {-32768, -2, -1, 0, 1, 2, 100, 32767}); }

// For rows that vary the format alone: the data stays the eight samples unless given.
QByteArray withFmt(const QByteArray &fmt, const QByteArray &data = eight())
{
    return riff({{"fmt ", fmt}, {"data", data}});
}

// With the default data the file is 44 + 16 = 60 bytes, with tags at 12 and 36 as in the canonical
// layout.
QByteArray mono16(const QByteArray &data = eight()) { return withFmt(fmtBody(1, 1, 48000, 16), data); }

// A canonical file whose data chunk states `dataSize` over `data`, with no pad
// byte after it, so the file ends with the given bytes.
QByteArray lyingData(uint32_t dataSize, const QByteArray &data = eight(), uint16_t bits = 16)
{
    // The third field is the size written in the chunk header, whatever the body's length, and the
    // last one turns the pad byte off.
    return riff({{"fmt ", fmtBody(1, 1, 48000, bits)}, {"data", data, dataSize, false}});
}

// The canonical tone with `bytes` over the tag at `offset`, and optionally
// another format body at 20.
QByteArray retagged(int offset, const QByteArray &bytes, const QByteArray &format = {})
{
    // In the canonical file the format tag is at 12, its body at 20 to 35, the data tag at 36 and
    // the data size at 40. Both replacements put in as many bytes as they take out, so these
    // offsets hold. Five bytes at 36 also change the lowest byte of the data size.
    QByteArray file = mono16();
    if (!format.isEmpty())
        file.replace(20, 16, format);
    return file.replace(offset, bytes.size(), bytes);
}

// An odd-sized chunk written without its pad byte, between the format and `next`.
QByteArray oddWithoutPad(const Chunk &next)
{
    // The body has three bytes, so the next tag stands where the pad byte should be.
    return riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"odd ", QByteArray("123"), {}, false}, next});
}

// Four bytes that are no printable tag. The length is given because the first of them is zero.
const QByteArray kNotTag("\x00\x01\x02\x03", 4);

// The file has count + 2 chunks in all, as the format and the data follow the empty ones. This
// matters for the rows at the limit of the walk.
QByteArray manyEmptyChunks(int count)
{
    QList<Chunk> chunks;
    for (int i = 0; i < count; ++i)
        chunks.append(Chunk{"JUNK", {}});
    chunks.append(Chunk{"fmt ", fmtBody(1, 1, 48000, 16)});
    chunks.append(Chunk{"data", eight()});
    return riff(chunks);
}

} // namespace

class TestWavRobust : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // nSamples is what the header states, bytesRead what the file gave, and converted what became
    // samples. The three differ in the rows with cut data, where the load is accepted but nothing
    // is converted.
    void malformed_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QByteArray>("message"); // the line without its path; empty: no line
        QTest::addColumn<uint32_t>("nSamples");
        QTest::addColumn<int>("converted");      // values in samples
        QTest::addColumn<qint64>("bytesRead");

        const QByteArray good = mono16();

        // Truncation.
        QTest::newRow("0 bytes") << QByteArray() << false << QByteArray("Header size is zero. ") << 0u << 0 << 0LL;
        // Any file shorter than 44 bytes is refused; the next row is one byte below that limit.
        QTest::newRow("11 bytes") << good.left(11) << false << kNotWav << 0u << 0 << 0LL;
        QTest::newRow("43 bytes") << good.left(43) << false << kNotWav << 0u << 0 << 0LL;
        // Exactly 44 bytes is enough to be accepted. The header states 16 bytes, so 8 samples are
        // counted though none are there.
        QTest::newRow("header with no payload") << good.left(44) << true << QByteArray() << 8u << 0 << 0LL;
        // 15 of the 16 bytes are read and kept, but one missing byte is enough for no sample to be
        // converted.
        QTest::newRow("payload short by one byte") << good.left(good.size() - 1) << true << QByteArray() << 8u << 0 << 15LL;
        // Nine bytes are stated, three samples, and seven are there: two whole samples and a stray
        // byte. Even the two whole ones are not converted.
        QTest::newRow("24-bit payload ends mid-sample")
            << lyingData(9, pcm(24, {1, 2}) + QByteArray(1, '\x7f'), 24) << true << QByteArray() << 3u << 0 << 7LL;

        // Size fields that lie.
        QTest::newRow("dataSize beyond the file") << lyingData(1000) << true << QByteArray() << 500u << 0 << 16LL;
        // The count is the stated size halved, 0x7FFFFFFF, while the 16 bytes read come from the
        // file. Storage reserved by the stated size would be 4 GiB, which the capacity check in
        // malformed() rules out.
        QTest::newRow("dataSize 0xFFFFFFFF") << lyingData(0xFFFFFFFFu) << true << QByteArray() << 0x7FFFFFFFu << 0 << 16LL;
        // The size is taken at its word: the 16 bytes after the header are not read.
        QTest::newRow("dataSize 0 with bytes after it") << lyingData(0) << true << QByteArray() << 0u << 0 << 0LL;
        // Held in a signed 32-bit number this size would be negative. As unsigned it halves to
        // 0x40000000.
        QTest::newRow("dataSize 0x80000001 (above 2^31)") << lyingData(0x80000001u) << true << QByteArray() << 0x40000000u << 0 << 16LL;
        // Here the data is as long as stated, so it counts as complete: seven samples are
        // converted, and the fifteenth byte is read but unused.
        QTest::newRow("dataSize odd for 16 bits") << mono16(eight().left(15)) << true << QByteArray() << 7u << 7 << 15LL;
        // The RIFF size takes no part in finding the end of the chunks: neither 0 nor the largest
        // value in the next row changes the result.
        QTest::newRow("RIFF size 0") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, 0u)
                                     << true << QByteArray() << 8u << 8 << 16LL;
        QTest::newRow("RIFF size 0xFFFFFFFF") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, 0xFFFFFFFFu)
                                              << true << QByteArray() << 8u << 8 << 16LL;

        // Format fields: only the code and the width are checked.
        QTest::newRow("0 channels") << withFmt(fmtBody(1, 0, 48000, 16)) << true << QByteArray() << 8u << 8 << 16LL;
        // One frame would need 65535 samples and there are eight, so the full load converts them
        // while the first channel has no whole frame.
        QTest::newRow("65535 channels") << withFmt(fmtBody(1, 65535, 48000, 16)) << true << QByteArray() << 8u << 8 << 16LL;
        QTest::newRow("sample rate 0") << withFmt(fmtBody(1, 1, 0, 16)) << true << QByteArray() << 8u << 8 << 16LL;
        QTest::newRow("0 bits") << withFmt(fmtBody(1, 1, 48000, 0)) << false << kBits << 0u << 0 << 0LL;
        QTest::newRow("12 bits") << withFmt(fmtBody(1, 1, 48000, 12)) << false << kBits << 0u << 0 << 0LL;
        QTest::newRow("32 bits") << withFmt(fmtBody(1, 1, 48000, 32)) << false << kBits << 0u << 0 << 0LL;
        QTest::newRow("format code 3 (floating point)") << withFmt(fmtBody(3, 1, 48000, 16)) << false << kNotPcm << 0u << 0 << 0LL;
        QTest::newRow("format code 65534 (extensible), subformat 0")
            << withFmt(fmtBody(65534, 1, 48000, 16, le16(22) + QByteArray(22, '\0'))) << false << kNotPcm << 0u << 0 << 0LL;
        QTest::newRow("extensible, PCM subformat") << withFmt(extensibleFmtBody(1, 48000, 16, 1)) << true << QByteArray() << 8u << 8 << 16LL;
        // Both the subformat and the 32 bits are unsupported, and the line speaks of PCM: the
        // format is judged before the width.
        QTest::newRow("extensible, floating-point subformat") << withFmt(extensibleFmtBody(1, 48000, 32, 3), eight())
                                                              << false << kNotPcm << 0u << 0 << 0LL;
        // The chunk ends after the extension's length field, so there is no subformat to show that
        // the samples are PCM.
        QTest::newRow("extensible, format chunk of 18 bytes")
            << withFmt(fmtBody(65534, 1, 48000, 16, le16(0))) << false << kNotPcm << 0u << 0 << 0LL;
        QTest::newRow("format code 0") << withFmt(fmtBody(0, 1, 48000, 16)) << false << kNotPcm << 0u << 0 << 0LL;

        // Structure.
        QTest::newRow("JUNK where RIFF belongs") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, {}, "JUNK")
                                                 << false << kNotWav << 0u << 0 << 0LL;
        QTest::newRow("riff in lower case") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, {}, "riff")
                                            << false << kNotWav << 0u << 0 << 0LL;
        QTest::newRow("RIFX (big-endian)") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, {}, "RIFX")
                                           << false << kNotWav << 0u << 0 << 0LL;
        QTest::newRow("form type not WAVE") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, {}, "RIFF", "AVI ")
                                            << false << kNotWav << 0u << 0 << 0LL;
        // The data is made three times as long so that the file, 76 bytes, passes the length check
        // and is refused for its format chunk.
        QTest::newRow("fmt chunk of size 0") << riff({{"fmt ", {}}, {"data", eight() + eight() + eight()}})
                                             << false << kNotWav << 0u << 0 << 0LL;
        // Two bytes short: the chunk ends before the bits per sample. The doubled data keeps the
        // file above 44 bytes here as well.
        QTest::newRow("fmt chunk of size 14") << riff({{"fmt ", fmtBody(1, 1, 48000, 16).left(14)}, {"data", eight() + eight()}})
                                              << false << kNotWav << 0u << 0 << 0LL;
        QTest::newRow("fmt chunk of size 18") << withFmt(fmtBody(1, 1, 48000, 16, le16(0)))
                                              << true << QByteArray() << 8u << 8 << 16LL;
        // The walk finds no data chunk; the first 44 bytes hold a PCM format
        // and "data" stands at 36, so the file is read as the canonical layout.
        QTest::newRow("fmt chunk of huge size: canonical") << riff({{"fmt ", fmtBody(1, 1, 48000, 16), 0x7FFFFFF0u}, {"data", eight()}})
                                                           << true << QByteArray() << 8u << 8 << 16LL;
        // The JUNK body has seven bytes and so a pad byte, which the walk must step over to reach
        // the data tag.
        QTest::newRow("LIST, fact and JUNK before the data")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"LIST", QByteArray("INFOISFTxx")}, {"fact", le32(8)},
                     {"JUNK", QByteArray(7, '\0')}, {"data", eight()}})
            << true << QByteArray() << 8u << 8 << 16LL;
        QTest::newRow("odd chunk with its pad byte")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"odd ", QByteArray("123")}, {"data", eight()}})
            << true << QByteArray() << 8u << 8 << 16LL;
        // The stated size 3 makes the fourth byte, x, stand in the pad's place. What a pad byte
        // holds is not checked.
        QTest::newRow("odd chunk with a pad byte that is not zero")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"odd ", QByteArray("123x"), 3u}, {"data", eight()}})
            << true << QByteArray() << 8u << 8 << 16LL;
        // A missing pad byte is passed over where the next tag begins at once.
        QTest::newRow("odd chunk without its pad byte, data next") << oddWithoutPad({"data", eight()})
                                                                   << true << QByteArray() << 8u << 8 << 16LL;
        // After the missing pad the walk must carry on from LIST in the usual way, since the data
        // comes one chunk later.
        QTest::newRow("odd chunk without its pad byte, LIST next")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"odd ", QByteArray("123"), {}, false},
                     {"LIST", QByteArray("INFOISFTxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 56)}, {"data", eight()}})
            << true << QByteArray() << 8u << 8 << 16LL;
        QTest::newRow("odd format chunk without its pad byte")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16) + QByteArray(1, '\0'), {}, false}, {"data", eight()}})
            << true << QByteArray() << 8u << 8 << 16LL;
        // Neither place after the odd chunk holds a tag, so the walk cannot tell where the next
        // chunk begins and the file is refused.
        QTest::newRow("odd chunk, then no tag with or without the pad") << oddWithoutPad({kNotTag, eight()})
                                                                        << false << kNotWav << 0u << 0 << 0LL;
        // The body is 18 bytes long from byte 20, so the data tag is at 38, but the stated 20
        // leads to byte 40, into the middle of that tag. The size is even, so a missing pad byte
        // cannot account for it.
        QTest::newRow("fmt size past the next chunk's tag")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16, le16(0)), 20u}, {"data", eight()}})
            << false << kNotWav << 0u << 0 << 0LL;
        // Another chunk's bytes are never taken for samples.
        QTest::newRow("missing data chunk, LIST at 36") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"LIST", eight() + eight()}})
                                                        << false << kNotWav << 0u << 0 << 0LL;
        // The JUNK chunk takes 8 + 16 bytes from byte 12, which puts the format tag at 36, where a
        // canonical file has its data tag.
        QTest::newRow("missing data chunk, format not at 20") << riff({{"JUNK", eight()}, {"fmt ", fmtBody(1, 1, 48000, 16)}, {"LIST", eight()}})
                                                              << false << kNotWav << 0u << 0 << 0LL;
        // The data tag lands at 36, its canonical place, but bytes 20 to 35 are samples and make
        // no usable format.
        QTest::newRow("missing fmt chunk") << riff({{"JUNK", eight()}, {"data", eight() + eight()}})
                                           << false << kNotWav << 0u << 0 << 0LL;
        // A chunk longer than the file hides the data chunk after it.
        QTest::newRow("chunk size above 2^31 before the data")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"JUNK", eight(), 0x80000001u}, {"data", eight()}})
            << false << kNotWav << 0u << 0 << 0LL;
        // Added to the current offset in 32 bits, this size would wrap round to a place earlier in
        // the file.
        QTest::newRow("chunk size 0xFFFFFFFF before the data")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"JUNK", eight(), 0xFFFFFFFFu}, {"data", eight()}})
            << false << kNotWav << 0u << 0 << 0LL;
        // The same size before the format hides both chunks that the reader needs.
        QTest::newRow("chunk size 0xFFFFFFFF before the format")
            << riff({{"JUNK", eight(), 0xFFFFFFFFu}, {"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}})
            << false << kNotWav << 0u << 0 << 0LL;
        // Five of a chunk header's eight bytes: the tag reads data, but its size is cut, so it
        // does not count as a data chunk.
        QTest::newRow("chunk header cut at the end of the file")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"JUNK", eight()}}) + QByteArray("data\x10", 5)
            << false << kNotWav << 0u << 0 << 0LL;
        QTest::newRow("chunk header cut, format not at 20")
            << riff({{"JUNK", eight()}, {"fmt ", fmtBody(1, 1, 48000, 16)}}) + QByteArray("data\x10", 5)
            << false << kNotWav << 0u << 0 << 0LL;
        QTest::newRow("100 empty chunks before the format") << manyEmptyChunks(100)
                                                            << true << QByteArray() << 8u << 8 << 16LL;
        // A limit on the number of chunks bounds the time spent on a file made of empty ones.
        QTest::newRow("5000 empty chunks: the walk gives up") << manyEmptyChunks(5000)
                                                              << false << kNotWav << 0u << 0 << 0LL;
        // 4094 empty chunks, the format and the data make 4096, so the data is the last chunk the
        // walk may take.
        QTest::newRow("4096 empty chunks, then the format") << manyEmptyChunks(4094)
                                                            << true << QByteArray() << 8u << 8 << 16LL;
        // The limit is passed before the format is reached. 4095 and 4096 empty chunks are not
        // tried here.
        QTest::newRow("4097 empty chunks before the format") << manyEmptyChunks(4097)
                                                             << false << kNotWav << 0u << 0 << 0LL;
        // The first tag settles it: the file is refused although a format and a data chunk follow
        // in good order.
        QTest::newRow("RF64") << riff({{"ds64", QByteArray(28, '\0')}, {"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight(), 0xFFFFFFFFu}},
                                      0xFFFFFFFFu, "RF64")
                              << false << kNotWav << 0u << 0 << 0LL;

        // Canonical 44-byte files whose tags at 12 and 36 are not checked.
        QTest::newRow("canonical, tag at 12 fmt\\0") << retagged(12, QByteArray("fmt\0", 4)) << true << QByteArray() << 8u << 8 << 16LL;
        // The walk knows no FMT tag, so this file is accepted by its canonical layout: a PCM
        // format at 20 and the data tag at 36.
        QTest::newRow("canonical, tag at 12 FMT") << retagged(12, "FMT ") << true << QByteArray() << 8u << 8 << 16LL;
        QTest::newRow("canonical, tag at 36 DATA") << retagged(36, "DATA") << true << QByteArray() << 8u << 8 << 16LL;
        // The size after the zeros is still 16, exactly what is left of the 60 bytes after the
        // header, and that lets the odd tag pass.
        QTest::newRow("canonical, tag at 36 zeros") << retagged(36, QByteArray(4, '\0')) << true << QByteArray() << 8u << 8 << 16LL;
        // An odd tag at 36 counts as the data's only with the rest of the file as its size.
        QTest::newRow("canonical, tag at 36 DATA, size past the end") << retagged(36, QByteArray("DATA\x11", 5))
                                                                      << false << kNotWav << 0u << 0 << 0LL;
        // The fifth byte makes the size 14 where 16 bytes follow, so nothing confirms that this is
        // the data chunk.
        QTest::newRow("canonical, tag at 36 zeros, size short of the end")
            << retagged(36, QByteArray("\0\0\0\0\x0e", 5)) << false << kNotWav << 0u << 0 << 0LL;
        // The canonical reading needs a format the reader can take. With 12 bits it does not
        // apply, and the line is the general one and not the one about bits.
        QTest::newRow("canonical tags, 12 bits at 34") << retagged(12, "FMT ", fmtBody(1, 1, 48000, 12))
                                                       << false << kNotWav << 0u << 0 << 0LL;
        // The canonical reading forgives the tags at 12 and 36, but not the one at 0.
        QTest::newRow("canonical tags, RIFF missing at 0") << QByteArray("JUNK") + retagged(12, "FMT ").mid(4)
                                                           << false << kNotWav << 0u << 0 << 0LL;
    }

    // Each row is loaded twice, in full and as the first channel alone, with a new CWav each time
    // so that the counts of a refused file are plain zeros.
    void malformed()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, result);
        QFETCH(QByteArray, message);
        QFETCH(uint32_t, nSamples);
        QFETCH(int, converted);
        QFETCH(qint64, bytesRead);

        const QString path = m_dir.filePath("malformed.wav");
        QVERIFY(writeBytes(path, bytes));
        CWav wav;
        StreamCapture err(std::cerr);
        QCOMPARE(wav.LoadWav(path.toStdString()), result);
        // The whole line is compared, so an extra message would fail here as well.
        QCOMPARE(err.text(), message.isEmpty() ? QByteArray() : message + path.toUtf8() + '\n');
        QCOMPARE(wav.nSamples, nSamples);
        QCOMPARE(wav.samples.size(), converted);
        QCOMPARE(wav.bytesRead, static_cast<int64_t>(bytesRead));
        // Never more raw storage than the file holds.
        QVERIFY(wav.rawData.capacity() <= static_cast<size_t>(bytes.size()));
        // The raw buffer has the length of what was read and not of what the header states, also
        // when the data is cut short.
        QCOMPARE(wav.rawData.size(), static_cast<size_t>(bytesRead));
        // A sample takes at least one byte, so a list no longer than the file is enough for any
        // width. The 1 keeps the bound above zero for the empty file.
        QVERIFY(wav.samples.capacity() <= qMax<qsizetype>(bytes.size(), 1));
        QCOMPARE(wav.samplePtr, wav.samples.constData());
        if (result)
            QCOMPARE(wav.GetAudioFormat(), uint16_t(1));
        // A kind and a reason exactly when the load fails.
        QCOMPARE(wav.error() == WavError::None, result);
        QCOMPARE(wav.errorString().empty(), result);

        // The first channel alone: the same verdict, line and header, the
        // first channel of what the full load converted, and nothing else held.
        CWav first;
        // Four values of the caller's own, which must be gone afterwards, after a refusal too.
        QList<float> channel(4, 0.5f);
        {
            StreamCapture firstErr(std::cerr);
            QCOMPARE(first.LoadFirstChannel(path.toStdString(), channel), result);
            QCOMPARE(firstErr.text(), err.text());
        }
        QCOMPARE(first.error(), wav.error());
        QCOMPARE(first.errorString(), wav.errorString());
        QCOMPARE(first.nSamples, nSamples);
        // This holds for refused files as well: both loaders leave the same header bytes behind.
        QVERIFY(std::memcmp(&first.header, &wav.header, sizeof first.header) == 0);
        // A header with 0 channels is treated as having one, which also avoids dividing by zero in
        // the next line.
        const qsizetype channels = std::max<qsizetype>(wav.header.numChannels, 1);
        // Whole frames only: 8 samples over 65535 channels give 0, and over one channel 8. Cut
        // data gives none, whatever nSamples says.
        QCOMPARE(channel.size(), converted > 0 ? qsizetype(nSamples) / channels : 0);
        for (qsizetype f = 0; f < channel.size(); ++f)
            QCOMPARE(static_cast<double>(channel[f]), wav.samples[f * channels]);
        // A file short of its bytes is not read at all.
        QCOMPARE(first.bytesRead, converted > 0 ? static_cast<int64_t>(bytesRead) : 0);
        // A capacity of zero, and not just a size of zero, shows that the raw buffer was not
        // filled and then cleared.
        QCOMPARE(first.rawData.capacity(), size_t(0));
        QVERIFY(first.samples.isEmpty());
    }

    // The true reason of every refusal, in the reader and in the probe that
    // reads no samples.
    void refusalReason_data()
    {
        // The reasons are phrases without a subject, to be read after a file's name, and are
        // compared word for word.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<WavError>("kind");
        QTest::addColumn<QByteArray>("reason");

        QTest::newRow("0 bytes") << QByteArray() << WavError::Empty << QByteArray("is empty");
        // One byte under the header's 44; the opening tags are in order, but the length is what
        // gets reported.
        QTest::newRow("43 bytes") << mono16().left(43) << WavError::TooShort << QByteArray("is too short for a WAV header");
        QTest::newRow("text") << QByteArray(64, 'x') << WavError::NotWav << QByteArray("is not a WAV file");
        QTest::newRow("form type not WAVE") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, {}, "RIFF", "AVI ")
                                            << WavError::NotWav << QByteArray("is not a WAV file");
        QTest::newRow("format chunk of 14 bytes") << riff({{"fmt ", fmtBody(1, 1, 48000, 16).left(14)}, {"data", eight() + eight()}})
                                                  << WavError::FormatTooShort
                                                  << QByteArray("has a format chunk too short to hold the format (14 of 16 bytes)");
        QTest::newRow("format chunk of 0 bytes") << riff({{"fmt ", {}}, {"data", eight() + eight() + eight()}})
                                                 << WavError::FormatTooShort
                                                 << QByteArray("has a format chunk too short to hold the format (0 of 16 bytes)");
        // The format chunk comes last and states 16 bytes, of which four are in the file. The
        // reason counts the bytes that are there and not those stated.
        QTest::newRow("format chunk cut by the end of the file")
            << riff({{"JUNK", eight()}, {"data", eight()}}) + QByteArray("fmt \x10\0\0\0\1\0\1\0", 12)
            << WavError::FormatTooShort << QByteArray("has a format chunk too short to hold the format (4 of 16 bytes)");
        QTest::newRow("RIFX") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, {}, "RIFX")
                              << WavError::BigEndian << QByteArray("is a big-endian RIFX file, which is not supported");
        QTest::newRow("RF64") << riff({{"ds64", QByteArray(28, '\0')}, {"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight(), 0xFFFFFFFFu}},
                                      0xFFFFFFFFu, "RF64")
                              << WavError::Rf64 << QByteArray("is an RF64 file, which is not supported");
        // The data chunk is found, so the reason names the format as the missing part; the next
        // row is the reverse.
        QTest::newRow("no format chunk") << riff({{"JUNK", eight()}, {"data", eight() + eight()}})
                                         << WavError::NoFormat << QByteArray("has no format chunk");
        QTest::newRow("no data chunk") << riff({{"JUNK", eight()}, {"fmt ", fmtBody(1, 1, 48000, 16)}, {"LIST", eight()}})
                                       << WavError::NoData << QByteArray("has no data chunk");
        QTest::newRow("no data chunk, LIST at 36") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"LIST", eight() + eight()}})
                                                   << WavError::NoData << QByteArray("has no data chunk");
        QTest::newRow("JUNK where RIFF belongs") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, {}, "JUNK")
                                                 << WavError::NotWav << QByteArray("is not a WAV file");
        QTest::newRow("riff in lower case") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}}, {}, "riff")
                                            << WavError::NotWav << QByteArray("is not a WAV file");
        // The file is 84 bytes long and the JUNK body starts at byte 20, which leaves the 64 bytes
        // named in the reason.
        QTest::newRow("chunk size 0xFFFFFFFF before the format")
            << riff({{"JUNK", eight(), 0xFFFFFFFFu}, {"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", eight()}})
            << WavError::BadChunk << QByteArray("has a chunk \"JUNK\" of 4294967295 bytes, more than the 64 bytes left in the file");
        // An even size has no pad byte, so the reason does not mention one, unlike that of the odd
        // chunk in the next row.
        QTest::newRow("fmt size past the next chunk's tag")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16, le16(0)), 20u}, {"data", eight()}})
            << WavError::BadChunk << QByteArray("has a chunk \"fmt \" of 20 bytes after which no chunk follows");
        QTest::newRow("odd chunk, then no tag with or without the pad")
            << oddWithoutPad({kNotTag, eight()}) << WavError::BadChunk
            << QByteArray("has a chunk \"odd \" of 3 bytes after which no chunk follows, with or without a pad byte");
        // Two faults are needed: the zero byte makes the tag at 12 unreadable, and the size of 14
        // at byte 40 keeps the canonical reading from applying. The reason gives the offset of the
        // header that stopped the walk.
        QTest::newRow("odd tag at 12, no tag at 36")
            << retagged(12, QByteArray("fmt\0", 4)).replace(36, 5, QByteArray("\0\0\0\0\x0e", 5))
            << WavError::BadChunk << QByteArray("has a damaged chunk header at byte 12");
        // A header cut short is treated as the end of the chunks, so the reason is the missing
        // data and not a damaged chunk.
        QTest::newRow("chunk header cut at the end of the file")
            << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"JUNK", eight()}}) + QByteArray("data\x10", 5)
            << WavError::NoData << QByteArray("has no data chunk");
        QTest::newRow("4097 empty chunks before the format") << manyEmptyChunks(4097)
                                                             << WavError::TooManyChunks
                                                             << QByteArray("has too many chunks before its data (more than 4096)");
        QTest::newRow("format code 3") << withFmt(fmtBody(3, 1, 48000, 16)) << WavError::NotPcm
                                       << QByteArray("is not linear PCM (format code 3)");
        // Both codes are given, because 65534 alone does not say what the samples are. In the next
        // row the chunk is too short for a subformat, so the reason leaves it out.
        QTest::newRow("extensible, floating-point subformat") << withFmt(extensibleFmtBody(1, 48000, 32, 3)) << WavError::NotPcm
                                                              << QByteArray("is not linear PCM (format code 65534, subformat code 3)");
        QTest::newRow("extensible, format chunk of 18 bytes") << withFmt(fmtBody(65534, 1, 48000, 16, le16(0)))
                                                              << WavError::NotPcm
                                                              << QByteArray("is not linear PCM (format code 65534)");
        QTest::newRow("32 bits") << withFmt(fmtBody(1, 1, 48000, 32)) << WavError::Bits
                                 << QByteArray("has 32 bits per sample (8, 16 or 24 are read)");
    }

    // Runs LoadWav and probeWav on the same file: a caller that probes first must be told the same
    // as one that loads.
    void refusalReason()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(WavError, kind);
        QFETCH(QByteArray, reason);
        const QString path = m_dir.filePath("refused.wav");
        QVERIFY(writeBytes(path, bytes));
        CWav wav;
        StreamCapture err(std::cerr);
        QVERIFY(!wav.LoadWav(path.toStdString()));
        QCOMPARE(wav.error(), kind);
        QCOMPARE(QByteArray::fromStdString(wav.errorString()), reason);
        // The line on standard error stays one line.
        QCOMPARE(err.text().count('\n'), 1);

        // The probe hands its result back as a value, with the error and reason in it, and needs
        // no CWav.
        const WavLayout layout = probeWav(path.toStdString());
        QCOMPARE(layout.error, kind);
        QCOMPARE(QByteArray::fromStdString(layout.errorString), reason);
        // After a success the reason is gone.
        QVERIFY(writeBytes(path, mono16()));
        // The same object is used again, so an error or reason left from the refusal would show.
        QVERIFY(wav.LoadWav(path.toStdString()));
        QCOMPARE(wav.error(), WavError::None);
        QVERIFY(wav.errorString().empty());
    }

    // The probe tells what a load would find, from the header and the file's
    // size alone: a sparse file of gigabytes is never read.
    void probeReadsNoSamples_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<uint32_t>("dataSize");
        QTest::addColumn<quint64>("dataInFile");

        // 2147483604 + 44 = 2^31, one more than a signed 32-bit file size can hold.
        QTest::newRow("valid 2 GiB file") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", {}, 2147483604u, false}})
                                          << 2147483648LL << 2147483604u << 2147483604ull;
        // The stated size itself is above 2^31 here: 3 × 2^30 bytes of data, and 44 more for the
        // file.
        QTest::newRow("valid 3 GiB file") << riff({{"fmt ", fmtBody(1, 2, 48000, 24)}, {"data", {}, 3221225472u, false}})
                                          << 3221225516LL << 3221225472u << 3221225472ull;
        // More than the stated bytes are there, so dataInFile stops at the stated 4294967295. It
        // is the smaller of the stated size and the file size less 44.
        QTest::newRow("5 GiB file stating 0xFFFFFFFF bytes") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", {}, 0xFFFFFFFFu, false}})
                                                              << 5368709120LL << 0xFFFFFFFFu << 4294967295ull;
        // The opposite case: 1073741868 - 44 = 1073741824 bytes are there, and the probe reports
        // both numbers without refusing the file.
        QTest::newRow("3 GiB stated, 1 GiB there") << riff({{"fmt ", fmtBody(1, 1, 48000, 16)}, {"data", {}, 3221225472u, false}})
                                                   << 1073741868LL << 3221225472u << 1073741824ull;
    }

    void probeReadsNoSamples()
    {
        QFETCH(QByteArray, head);
        QFETCH(qint64, size);
        QFETCH(uint32_t, dataSize);
        QFETCH(quint64, dataInFile);
        const QString path = m_dir.filePath("sparse.wav");
        QVERIFY(writeBytes(path, head));
        // Growing the file this way writes no data, so on file systems with sparse files it takes
        // hardly any disk space.
        QVERIFY(QFile::resize(path, size));
        const WavLayout layout = probeWav(path.toStdString());
        // A probe counts a cut file as ok, as LoadWav does, so a caller that needs all the samples
        // must compare dataInFile with dataSize.
        QVERIFY(layout.ok());
        QCOMPARE(layout.header.dataSize, dataSize);
        QCOMPARE(layout.dataOffset, uint64_t(44));
        QCOMPARE(layout.fileSize, static_cast<uint64_t>(size));
        QCOMPARE(layout.dataInFile, static_cast<uint64_t>(dataInFile));
        // Removed at once, so that no file of gigabytes by its size stays behind for the next row.
        QVERIFY(QFile::remove(path));
    }

    void ioFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("missing path") << "missing";
        QTest::newRow("a directory") << "directory";
        QTest::newRow("a named pipe") << "fifo";
        QTest::newRow("a path through a file") << "through";
        QTest::newRow("a dangling symbolic link") << "dangling";
        QTest::newRow("an unreadable file") << "unreadable";
    }

    void ioFailures()
    {
        QFETCH(QString, kind);
        // A directory for each row, so x.wav does not exist yet when a folder, pipe or link is
        // made under that name.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray good = mono16();
        QString path = dir.filePath("x.wav");
        if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkdir("x.wav"));
        } else if (kind == "fifo") {
            // An ordinary open of a pipe for reading waits until something opens it for writing.
            // Nothing does here, so a reader that waited would hang the test.
            QCOMPARE(::mkfifo(path.toUtf8().constData(), 0600), 0);
        } else if (kind == "through") {
            QVERIFY(writeBytes(path, good));
            // The path goes on below x.wav, which is a regular file, so the system cannot resolve
            // it.
            path += "/inner.wav";
        } else if (kind == "dangling") {
            // The link's target, gone.wav, is not created, so the link exists while opening it
            // fails.
            QVERIFY(QFile::link(dir.filePath("gone.wav"), path));
        } else if (kind == "unreadable") {
            if (::geteuid() == 0)
                QSKIP("permissions do not bind the superuser");
            QVERIFY(writeBytes(path, good));
            // Write permission alone: the file is there and has valid content, but it cannot be
            // opened for reading.
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
        }

        CWav wav;
        const QString before = m_dir.filePath("before.wav");
        QVERIFY(writeBytes(before, canonical(1, 8000, 8, pcm(8, {0, 255}))));
        // A good load first, so that there is a header and samples which the failed open could
        // disturb.
        QVERIFY(wav.LoadWav(before.toStdString()));
        unsigned char header[44];
        std::memcpy(header, &wav.header, sizeof header);

        StreamCapture err(std::cerr);
        QVERIFY(!wav.LoadWav(path.toStdString()));
        // One text serves every kind, with the path as it was given and not the target of a link.
        QCOMPARE(err.text(), "Unable to open WAV file: " + path.toUtf8() + '\n');
        QVERIFY(std::memcmp(header, &wav.header, sizeof header) == 0);
        // The two samples of the earlier load are still there, so a caller that ignores the result
        // would go on with the old sound.
        QCOMPARE(wav.samples, (QList<double>{-1.0, 127.0 / 128}));
    }
};

// The moc output is included after this because the class with Q_OBJECT is declared in a source
// file and not in a header.
LULLEN_TEST_MAIN(TestWavRobust)
#include "test_wavrobust.moc"
