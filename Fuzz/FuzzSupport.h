// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_FUZZSUPPORT_H
#define GM_FUZZSUPPORT_H

#include <Exceptions.h>
#include <HdrImage.h>
#include <ImageLoaderManager.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace GMFuzz {

// The application object, the real loader plug-ins and a private directory
// for the input files, made once per fuzzing process.
inline QTemporaryDir* setUp(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // The registry's and the loads' debug lines, and the loaders' warnings on
    // each refused input, would bury libFuzzer's report.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
        if (type != QtDebugMsg && type != QtWarningMsg)
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    });
    Singleton<ImageLoaderManager>::instance()->registerLoaders(QStringLiteral(GM_LOADERS_DIR));
    if (Singleton<ImageLoaderManager>::instance()->empty())
        std::abort(); // a fuzz run without the loaders would prove nothing
    static QTemporaryDir dir(QStringLiteral("/dev/shm/gm-fuzz-XXXXXX"));
    if (!dir.isValid())
        std::abort();
    return &dir;
}

// Loads bytes as a file with the given extension through HdrImage(fileName).
// A load ends in an exception or in a sound image; anything else is a finding.
inline void loadAs(const QTemporaryDir& dir, const char* extension, const uint8_t* data, size_t size)
{
    const QString fileName = dir.filePath(QStringLiteral("input.") + QLatin1String(extension));
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            std::abort();
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    try {
        const HdrImage image(fileName);
        const QSize s = image.size();
        if (image.isNull() || s.width() <= 0 || s.height() <= 0 || image.colorSpace() != HdrImage::Yxy)
            std::abort();
        // Touch the first and the last pixel, so that a short array shows.
        volatile float sink = image[0][0][0] + image[s.height() - 1][s.width() - 1][2];
        (void)sink;
    } catch (const Exception& e) {
        if (e.qWhat().isEmpty())
            std::abort();
    } catch (const std::exception&) {
        // The OpenEXR library's own errors and allocation failures pass through.
    }
}

} // namespace GMFuzz

/// A fuzz target that loads its input as a file with the given extension.
#define GM_LOADER_FUZZ_TARGET(extension)                                                                               \
    namespace {                                                                                                        \
    QTemporaryDir* fuzzDir = nullptr;                                                                                  \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)                                                       \
    {                                                                                                                  \
        fuzzDir = GMFuzz::setUp(argc, argv);                                                                           \
        return 0;                                                                                                      \
    }                                                                                                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)                                            \
    {                                                                                                                  \
        GMFuzz::loadAs(*fuzzDir, extension, data, size);                                                               \
        return 0;                                                                                                      \
    }

#endif
