// The WAV writer and the two reports: copies written back, appending, what is
// written when the header and the buffer disagree, write failures, and the text
// of the header report and the sample dump.

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "testsupport.h"
#include "wav.h"
#include "wavfixture.h"

using namespace wavfixture;

// Loads small generated files into the WAV class, then checks byte for byte what it writes back
// and what its two reports print. Most tests go the same way: a helper stores the bytes under a
// new name, the object loads them, and the result goes to a second new path or a captured stream.
// Distinct paths matter, since writing appends to whatever is already there. An object combines a
// header and a raw buffer, and several tests look at what is written when the two come from
// different loads.
class TestWavWriter : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Grows with each path handed out, across all tests and rows, so no output lands in a file
    // left by an earlier one.
    int m_count = 0;
    // A fresh path in the temporary folder, and the file written there when given.
    QString path(const QByteArray &bytes = {}, bool create = false)
    {
        const QString p = m_dir.filePath(QString("f%1.wav").arg(++m_count));
        // Without bytes the path is returned with no file behind it, which is what output targets
        // need. A failure ends the program, because QVERIFY returns without a value and cannot be
        // used in a function returning a string.
        if ((create || !bytes.isEmpty()) && !writeBytes(p, bytes))
            qFatal("cannot write fixture %s", qPrintable(p));
        return p;
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void copyIsByteIdentical_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("copied"); // leading bytes of the file the copy equals
        const QByteArray stereo = canonical(2, 48000, 16, pcm(16, {1, -1, 300, -300, 32767, -32768}));
        // The copy stops at the last data byte: 44 + 5 = 49. A pad byte after odd data would not
        // be part of it.
        QTest::newRow("8-bit mono") << canonical(1, 8000, 8, pcm(8, {0, 1, 128, 255, 7})) << 49;
        QTest::newRow("16-bit stereo") << stereo << int(stereo.size());
        QTest::newRow("24-bit mono") << canonical(1, 96000, 24, pcm(24, {-8388608, 8388607, 5})) << 53;
        // The 12 extra bytes lie beyond the stated data size, so the copy equals the plain stereo
        // file.
        QTest::newRow("trailing chunk after the data: not copied")
            << stereo + QByteArray("LIST\x04\x00\x00\x00INFO", 12) << int(stereo.size());
    }

    void copyIsByteIdentical()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, copied);
        CWav wav;
        QVERIFY(wav.LoadWav(path(bytes).toStdString()));
        const QString out = path();
        QVERIFY(wav.WriteWav(out.toStdString()));
        QCOMPARE(readAll(out), bytes.left(copied));
    }

    void writingTwiceAppends()
    {
        const QByteArray bytes = canonical(1, 44100, 16, pcm(16, {10, 20, 30}));
        CWav wav;
        QVERIFY(wav.LoadWav(path(bytes).toStdString()));
        const QString out = path();
        QVERIFY(wav.WriteWav(out.toStdString()));
        QVERIFY(wav.WriteWav(out.toStdString()));
        // The second write adds a complete file, header included: 50 + 50 = 100 bytes.
        QCOMPARE(readAll(out), bytes + bytes);
    }

    void appendsToExistingFile()
    {
        const QByteArray bytes = canonical(1, 44100, 8, pcm(8, {1, 2}));
        CWav wav;
        QVERIFY(wav.LoadWav(path(bytes).toStdString()));
        // The 14 bytes of text must survive, with the WAV header starting right after them.
        const QString out = path("existing text\n");
        QVERIFY(wav.WriteWav(out.toStdString()));
        QCOMPARE(readAll(out), QByteArray("existing text\n") + bytes);
    }

    void freshObjectWritesZeroHeader()
    {
        const CWav wav;
        const QString out = path();
        QVERIFY(wav.WriteWav(out.toStdString()));
        // An object that has loaded nothing still writes its 44 header bytes, all zero, and no
        // data.
        QCOMPARE(readAll(out), QByteArray(44, '\0'));
    }

    // A file with more chunks is written back in the canonical layout and reads
    // back to the same samples.
    void chunkedFileWrittenCanonical()
    {
        const QByteArray data = pcm(24, {-8388608, 0, 8388607, 12345});
        // The odd 15-byte LIST chunk and the 18-byte format chunk put the data away from 44, so
        // the load has to find it by walking the chunks.
        const QByteArray chunked = riff({{"JUNK", QByteArray(12, '\0')},
                                         {"fmt ", fmtBody(1, 2, 44100, 24, le16(0))},
                                         {"LIST", QByteArray("INFOIART\x03\x00\x00\x00me\x00", 15)},
                                         {"data", data}});
        CWav wav;
        QVERIFY(wav.LoadWav(path(chunked).toStdString()));
        const QList<double> samples = wav.samples;
        const QString out = path();
        QVERIFY(wav.WriteWav(out.toStdString()));

        QByteArray expected = canonical(2, 44100, 24, data);
        // Only the RIFF size differs from a canonical file: it is carried over from the 102-byte
        // source as 102 - 8 = 94. The data size and the other fields match the new layout.
        expected.replace(4, 4, le32(static_cast<uint32_t>(chunked.size() - 8))); // RIFF size as read
        QCOMPARE(readAll(out), expected);

        CWav again;
        QVERIFY(again.LoadWav(out.toStdString()));
        QCOMPARE(again.samples, samples);
    }

    // After a rejected or short load the header's dataSize and the buffer
    // disagree; no more than the buffer holds is written.
    void countAndBufferDisagree_data()
    {
        QTest::addColumn<QByteArray>("second");   // loaded after a good 8-byte file
        QTest::addColumn<QByteArray>("expected"); // the file written afterwards

        const QByteArray goodData = pcm(16, {1, 2, 3, 4});
        // The last argument is the format code; 3 is refused by the loader. By then the new header
        // has been taken over, while the raw buffer still holds the earlier file's 8 bytes.
        const QByteArray small = canonical(1, 8000, 16, pcm(16, {9, 9}), 3);
        const QByteArray large = canonical(1, 8000, 16, QByteArray(100, '\x33'), 3);
        QByteArray shortFile = canonical(1, 8000, 16, pcm(16, {5, 6, 7, 8, 9}));
        shortFile.chop(3);

        // The new header states 4 bytes, so only the first 4 of the 8 in the buffer are written.
        QTest::newRow("rejected, its count below the buffer")
            << small << small.left(44) + goodData.left(4);
        // The new header states 100 bytes but the buffer has 8, and those 8 are all that follows
        // the header.
        QTest::newRow("rejected, its count beyond the buffer")
            << large << large.left(44) + goodData;
        // The header states 10 bytes and 7 were read, so 44 + 7 bytes are written, the same as the
        // short file itself.
        QTest::newRow("accepted with a short data area: what was read") << shortFile << shortFile;
    }

    void countAndBufferDisagree()
    {
        QFETCH(QByteArray, second);
        QFETCH(QByteArray, expected);
        CWav wav;
        QVERIFY(wav.LoadWav(path(canonical(1, 8000, 16, pcm(16, {1, 2, 3, 4}))).toStdString()));
        StreamCapture err(std::cerr);
        // The result is ignored on purpose: two rows are refused and one is accepted. What counts
        // is the state left for the write.
        wav.LoadWav(path(second).toStdString());
        const QString out = path();
        QVERIFY(wav.WriteWav(out.toStdString()));
        QCOMPARE(readAll(out), expected);
    }

    void writeFailures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("a directory") << QDir::tempPath();
        QTest::newRow("a missing folder") << "/nonexistent-folder-for-wav-test/out.wav";
        // This device opens normally and fails when data is written. The 52 bytes may sit in a
        // stream buffer until it is flushed, so success can only be judged after that.
        QTest::newRow("a full device") << "/dev/full";
    }

    void writeFailures()
    {
        QFETCH(QString, target);
        if (target == "/dev/full" && !QFileInfo::exists(target))
            QSKIP("no /dev/full on this system");
        CWav wav;
        QVERIFY(wav.LoadWav(path(canonical(1, 8000, 16, pcm(16, {1, 2, 3, 4}))).toStdString()));
        StreamCapture err(std::cerr);
        QVERIFY(!wav.WriteWav(target.toStdString()));
        // A target that cannot be opened and one that fails while being written give the same
        // line.
        QCOMPARE(err.text(), "Unable to write wave file: " + target.toUtf8() + '\n');
    }

    void displayHeader_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("report");

        // "Data size" prints the RIFF size, 36 + 8 = 44, and "Data length" the data chunk's 8. The
        // byte rate is 48000 * 2 * 2 = 192000.
        QTest::newRow("16-bit stereo 48000 Hz")
            << canonical(2, 48000, 16, pcm(16, {1, 2, 3, 4}))
            << QByteArray("RIFF header                : RIFF\n"
                          "WAVE header                : WAVE\n"
                          "FMT                        : fmt \n"
                          "Data size                  : 44\n"
                          "Sampling Rate              : 48000\n"
                          "Number of bits per sample  : 16\n"
                          "Number of channels         : 2\n"
                          "Number of bytes per second : 192000\n"
                          "Data length (bytes)        : 8\n"
                          "Audio Format               : 1\n"
                          "Block align                : 4\n"
                          "Data string                : data\n");
        // The byte rate is reported as stored, the RIFF size as read, the data
        // length from the data chunk.
        QByteArray chunked = riff({{"fmt ", fmtBody(1, 1, 22050, 8)}, {"LIST", QByteArray(20, 'x')}, {"data", pcm(8, {1, 2, 3})}});
        // Offset 28 is 12 + 8 for the file and chunk headers plus 8 into the format body. 12345
        // differs from the true 22050, so a recomputed rate would show.
        chunked.replace(28, 4, le32(12345)); // byteRate inside the format chunk
        QTest::newRow("chunked 8-bit mono, odd byte rate")
            << chunked
            << QByteArray("RIFF header                : RIFF\n"
                          "WAVE header                : WAVE\n"
                          "FMT                        : fmt \n"
                          "Data size                  : 68\n"
                          "Sampling Rate              : 22050\n"
                          "Number of bits per sample  : 8\n"
                          "Number of channels         : 1\n"
                          "Number of bytes per second : 12345\n"
                          "Data length (bytes)        : 3\n"
                          "Audio Format               : 1\n"
                          "Block align                : 1\n"
                          "Data string                : data\n");
    }

    void displayHeader()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, report);
        CWav wav;
        QVERIFY(wav.LoadWav(path(bytes).toStdString()));
        StreamCapture out(std::cout);
        wav.DisplayHeader();
        QCOMPARE(out.text(), report);
        QCOMPARE(out.text().count('\n'), 12);
    }

    void displayHeaderOfFreshObject()
    {
        const CWav wav;
        StreamCapture out(std::cout);
        wav.DisplayHeader();
        const QList<QByteArray> lines = out.text().split('\n');
        // Twelve lines, plus the empty piece after the last newline.
        QCOMPARE(lines.size(), 13);
        // The unset tag is printed as four zero bytes; it is neither skipped nor cut at the first
        // zero.
        QCOMPARE(lines[0], QByteArray("RIFF header                : ") + QByteArray(4, '\0'));
        QCOMPARE(lines[3], QByteArray("Data size                  : 0"));
        // Labels are padded to 27 characters so that the values line up. The empty last piece is
        // left out.
        for (const QByteArray &line : lines.first(12))
            QCOMPARE(line.indexOf(": "), 27);
    }

    void displayData_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("dump");
        // 255 becomes 127 / 128 = 0.9921875, which the stream's default of six significant digits
        // prints as 0.992188.
        QTest::newRow("8-bit 0, 128, 255") << canonical(1, 8000, 8, pcm(8, {0, 128, 255})) << QByteArray("-1\n0\n0.992188\n");
        // 1 / 32768 is small enough for the stream to switch to exponent form.
        QTest::newRow("16-bit 1, 16384") << canonical(1, 8000, 16, pcm(16, {1, 16384})) << QByteArray("3.05176e-05\n0.5\n");
        // Left and right follow each other on separate lines: (64 - 128) / 128 = -0.5, then (192 -
        // 128) / 128 = 0.5.
        QTest::newRow("stereo keeps the file's order") << canonical(2, 8000, 8, pcm(8, {64, 192})) << QByteArray("-0.5\n0.5\n");
    }

    void displayData()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, dump);
        CWav wav;
        QVERIFY(wav.LoadWav(path(bytes).toStdString()));
        StreamCapture out(std::cout);
        wav.DisplayData();
        QCOMPARE(out.text(), dump);
    }

    void displayDataEmpty()
    {
        const CWav wav;
        StreamCapture out(std::cout);
        wav.DisplayData();
        // With no samples nothing is printed, not even a newline.
        QCOMPARE(out.text(), QByteArray());
    }
};

LULLEN_TEST_MAIN(TestWavWriter)
#include "test_wavwriter.moc"
