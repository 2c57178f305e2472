// Writes the fuzz target's seed corpus (wavcorpus.h) into a folder.
// Usage: wavcorpus FOLDER
#include "wavcorpus.h"

#include <QDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    for (const auto &[name, bytes] : wavcorpus::seeds()) {
        if (!wavfixture::writeBytes(folder.filePath(name), bytes)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], qPrintable(folder.filePath(name)));
            return 1;
        }
    }
    return 0;
}
