// Every seed of the fuzz corpus, loaded as a stimulus would be: each file is
// accepted, or refused for the reason its name says. The files are what the
// fixture writer makes, byte for byte.

#include "testsupport.h"
#include "wav.h"
#include "wavcorpus.h"

#include <QDir>
#include <QHash>
#include <QTest>

Q_DECLARE_METATYPE(WavError)

namespace {

struct Expected
{
    WavError error = WavError::None;
    int64_t bytes = 0;     // sample bytes read, after a load that is accepted
    qsizetype samples = 0; // sample values converted: none when the file is cut short
    double first = 0;      // the first of them; the seeds' data begin at the lowest value
};

// Written from each file's make-up, not from the reader.
const QHash<QString, Expected> kExpected = {
    {"good-16-mono.wav", {WavError::None, 12, 6, -1.0}},
    {"good-16-stereo.wav", {WavError::None, 12, 6, -1.0}},
    {"good-8-odd-data.wav", {WavError::None, 5, 5, -1.0}},
    {"good-24-stereo.wav", {WavError::None, 12, 4, -1.0}},
    {"chunked-list-fact.wav", {WavError::None, 12, 6, -1.0}},
    {"chunked-junk-odd.wav", {WavError::None, 12, 6, -1.0}},
    {"data-before-fmt.wav", {WavError::None, 12, 6, -1.0}},
    // A data size past the end: what the file holds is read, but a sound cut
    // short gives no samples.
    {"lie-data-size.wav", {WavError::None, 12, 0}},
    // A chunk whose size points past the end hides the data chunk; the JUNK
    // chunk at 36 is no data chunk, so there is no canonical reading either.
    {"lie-chunk-size.wav", {WavError::BadChunk}},
    // 40 bytes in all: under a canonical header.
    {"fmt-empty.wav", {WavError::TooShort}},
    {"float.wav", {WavError::NotPcm}},
    {"bits-12.wav", {WavError::Bits}},
    {"rifx.wav", {WavError::BigEndian}},
    // No data chunk: the list at 36 is never taken for samples.
    {"no-data.wav", {WavError::NoData}},
    {"truncated-header.wav", {WavError::TooShort}},
    // 6 of the 12 sample bytes are there: cut short.
    {"truncated-data.wav", {WavError::None, 6, 0}},
    {"rf64.wav", {WavError::Rf64}},
    {"fmt-14.wav", {WavError::FormatTooShort}},
    // The format sits in a JUNK chunk where a canonical file has it.
    {"no-fmt.wav", {WavError::None, 12, 6, -1.0}},
    // Odd tags in a canonical layout are read past.
    {"canonical-fmt-tag.wav", {WavError::None, 12, 6, -1.0}},
    {"canonical-data-tag.wav", {WavError::None, 12, 6, -1.0}},
    // A missing pad byte is passed over where the next tag begins at once...
    {"odd-chunk-no-pad.wav", {WavError::None, 12, 6, -1.0}},
    {"odd-fmt-no-pad.wav", {WavError::None, 12, 6, -1.0}},
    // ...and reported where neither place holds one.
    {"odd-chunk-no-pad-no-tag.wav", {WavError::BadChunk}},
    // The format chunk's size leads into the data chunk's header.
    {"fmt-size-lies.wav", {WavError::BadChunk}},
    {"oversized-before-fmt.wav", {WavError::BadChunk}},
    {"junk-start.wav", {WavError::NotWav}},
    {"riff-lower-case.wav", {WavError::NotWav}},
    {"extensible-pcm-24-stereo.wav", {WavError::None, 12, 4, -1.0}},
    {"extensible-float.wav", {WavError::NotPcm}},
};

} // namespace

class TestCorpus : public QObject
{
    Q_OBJECT

private slots:
    void everyFileIsExpected();
    void load_data();
    void load();
};

void TestCorpus::everyFileIsExpected()
{
    const QStringList files = QDir(QStringLiteral(LULLEN_CORPUS)).entryList(QDir::Files, QDir::Name);
    QStringList expected = kExpected.keys();
    expected.sort();
    QCOMPARE(files, expected);
    QStringList made;
    for (const auto &seed : wavcorpus::seeds())
        made.append(seed.first);
    made.sort();
    QCOMPARE(made, expected);
}

void TestCorpus::load_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("made");
    for (const auto &[name, bytes] : wavcorpus::seeds())
        QTest::newRow(qPrintable(name)) << QDir(QStringLiteral(LULLEN_CORPUS)).filePath(name) << bytes;
}

void TestCorpus::load()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, made);
    QCOMPARE(testsupport::readAll(path), made);
    const QString name = QFileInfo(path).fileName();
    QVERIFY2(kExpected.contains(name), qPrintable(name));
    const Expected expected = kExpected.value(name);
    CWav wav;
    const bool accepted = wav.LoadWav(path.toStdString());
    QCOMPARE(int(wav.error()), int(expected.error));
    QCOMPARE(accepted, expected.error == WavError::None);
    QCOMPARE(wav.errorString().empty(), accepted);
    if (accepted) {
        QCOMPARE(wav.bytesRead, expected.bytes);
        QCOMPARE(wav.samples.size(), expected.samples);
        if (expected.samples > 0)
            QCOMPARE(wav.samples.first(), expected.first);
    }
}

QTEST_GUILESS_MAIN(TestCorpus)
#include "test_corpus.moc"
