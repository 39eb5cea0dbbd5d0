// SPDX-License-Identifier: BSD-3-Clause
// A settings file's text: read without crashing, and whatever is read is
// written back as text that reads the same.
#include <Exceptions.h>
#include <PresetFile.h>

#include <QCoreApplication>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PresetFile preset;
    try {
        preset = PresetFile::parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    } catch (const Exception& e) {
        if (e.qWhat().isEmpty())
            std::abort();
        return 0;
    }
    PresetFile again;
    try {
        again = PresetFile::parse(preset.text());
    } catch (const Exception&) {
        std::abort();
    }
    if (again.operatorName() != preset.operatorName() || again.settings().entries() != preset.settings().entries())
        std::abort();
    return 0;
}
