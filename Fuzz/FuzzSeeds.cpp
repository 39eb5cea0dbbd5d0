// SPDX-License-Identifier: BSD-3-Clause
// Writes the seed corpora of the fuzz targets into <dir>/exr, <dir>/ldr,
// <dir>/pfm, <dir>/tiff, <dir>/hdr, <dir>/options and <dir>/presets: the robustness test's valid
// files, a few command lines and a few settings files.
#include <ValidFiles.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <exception>

namespace {

bool writeBytes(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: gm-fuzz-seeds DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (const char* sub : { "exr", "ldr", "pfm", "tiff", "hdr", "options", "presets" })
        QDir().mkpath(dir + "/" + sub);

    bool ok = true;
    try {
        for (const GMTest::ValidFile& f : GMTest::validExrFiles())
            ok = ok && writeBytes(dir + "/exr/" + f.name, f.bytes);
        for (const GMTest::ValidFile& f : GMTest::validPfmFiles())
            ok = ok && writeBytes(dir + "/pfm/" + f.name, f.bytes);
        for (const GMTest::ValidFile& f : GMTest::validRadianceFiles())
            ok = ok && writeBytes(dir + "/hdr/" + f.name, f.bytes);
        // fuzz_LdrLoader names its file after the first byte: bmp, gif, jpg, png, tiff.
        const QStringList selectors{ "bmp", "gif", "jpg", "png", "tiff" };
        for (const GMTest::ValidFile& f : GMTest::validLdrFiles()) {
            const char selector = char(selectors.indexOf(f.name.section('.', -1)));
            ok = ok && writeBytes(dir + "/ldr/" + f.name, selector + f.bytes);
            // Found by fuzz_LdrLoader: with two bytes more among the code
            // counts of its first Huffman table, Qt's JPEG reader announces an
            // image format outside the enumeration.
            const qsizetype table = f.bytes.indexOf("\xff\xc4");
            if (f.name == QLatin1String("grey.jpg") && table >= 0)
                ok = ok
                    && writeBytes(dir + "/ldr/grey-huffman-counts.jpg",
                                  selector + QByteArray(f.bytes).insert(table + 14, "\x01\x00", 2));
        }
        for (const GMTest::ValidFile& f : GMTest::validTiffFiles())
            ok = ok && !f.bytes.isEmpty() && writeBytes(dir + "/tiff/" + f.name, f.bytes);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gm-fuzz-seeds: %s\n", e.what());
        return 1;
    }

    // Arguments separated by "|" here, by NUL bytes in the seeds.
    const char* const commandLines[] = {
        "in.exr",
        "-o|out.png|--key|0.36|in.exr",
        "--burn-out|--white|2.5|-f|jpg|--quality|90|-j|4|-o|dir|a.exr|b.exr",
        "--set|keyValueSlider=30|--set|burnOutGroupBox=on|--operator|Reinhard Global Operator|-q|x.exr",
        "--info|-v|--|-odd-name.exr|--key",
        "--list-operators|--list-formats",
        "-qvo|out.tiff|in.png",
        "--key|4444444444444444444444444444444444444444444444444444444444444444444444444444444440|in.exr",
        "--key|inf|--key|nan|in.exr",
        "-n|--from|list.txt|--shard|2/8|-o|out/%n_tm.%e|-j|2|-|a.exr",
        "--info|--json|--shard|0/1|-",
        "--depth|16|--compression|LZW|--no-metadata|-o|out.tiff|in.exr",
        "--depth|half|--depth|float|--compression|dwaa|-f|exr|in.exr",
    };
    int i = 0;
    for (const char* line : commandLines)
        ok = ok && writeBytes(dir + QStringLiteral("/options/line-%1").arg(i++), QByteArray(line).replace('|', '\0'));
    const char* const presets[] = {
        "operator=Reinhard Global Operator\nkeyValueSlider=18\nburnOutGroupBox=off\n",
        "# a look\r\n\r\n operator = Reinhard Global Operator \r\nburnOutGroupBox=on\r\nwhiteValueSpinBox=12.50\r\n",
        "operator=Exposure\nmodeComboBox=Auto Exposure\nenabled=yes\nweight=a=b\n",
    };
    i = 0;
    for (const char* text : presets)
        ok = ok && writeBytes(dir + QStringLiteral("/presets/preset-%1").arg(i++), QByteArray(text));
    if (!ok) {
        std::fprintf(stderr, "gm-fuzz-seeds: could not write the seeds\n");
        return 1;
    }
    return 0;
}
