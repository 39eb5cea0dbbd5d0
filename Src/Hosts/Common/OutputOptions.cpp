// SPDX-License-Identifier: BSD-3-Clause
#include "OutputOptions.h"

#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfStandardAttributes.h>

#include <QFile>

namespace {

// Resolves and checks the depth and compression for an output format, and reads text fields from
// OpenEXR headers. The tables in depthNames() and compressionNames() drive refusal(), which
// rejects what they lack, and the first compression listed serves compressionFor() as its general
// default. depthFor() and compressionFor() return an explicit choice without comparing it with the
// tables; that comparison is made in refusal().
const char* nameOfDepth(OutputOptions::Depth depth)
{
    switch (depth) {
    case OutputOptions::Depth8:
        return "8";
    case OutputOptions::Depth16:
        return "16";
    case OutputOptions::Half:
        return "half";
    case OutputOptions::Float:
        return "float";
    default:
        return "";
    }
}

}

bool OutputMetadata::isEmpty() const
{
    return software.isEmpty() && settings.isEmpty() && owner.isEmpty() && comments.isEmpty() && capDate.isEmpty();
}

void OutputMetadata::takeExrFields(const QString& fileName)
{
    // The loaders hand over pixels only; the header is read again, which
    // costs its few kilobytes.
    QFile file(fileName);
    // The four bytes that an OpenEXR file begins with. A shorter file, or one that begins
    // otherwise, leaves the fields as they are.
    const char magic[4] = { 0x76, 0x2f, 0x31, 0x01 };
    if (!file.open(QIODevice::ReadOnly) || file.read(4) != QByteArray(magic, 4))
        return;
    file.close();
    try {
        const Imf::InputFile in(QFile::encodeName(fileName).constData());
        const Imf::Header& h = in.header();
        // The accessors throw when their attribute is absent, so each is asked for first; one
        // missing attribute then does not stop the others from being read.
        if (Imf::hasOwner(h))
            owner = QString::fromStdString(Imf::owner(h));
        if (Imf::hasComments(h))
            comments = QString::fromStdString(Imf::comments(h));
        if (Imf::hasCapDate(h))
            capDate = QString::fromStdString(Imf::capDate(h));
    } catch (const std::exception&) {
        // The image was read; a header that cannot be read twice carries nothing.
    }
}

std::optional<OutputOptions::Depth> OutputOptions::depthFromName(const QString& name)
{
    // DefaultDepth is not tried, so this never returns it as a match.
    for (Depth d : { Depth8, Depth16, Half, Float })
        if (name.compare(QLatin1String(nameOfDepth(d)), Qt::CaseInsensitive) == 0)
            return d;
    return std::nullopt;
}

QString OutputOptions::depthName(Depth depth)
{
    return QLatin1String(nameOfDepth(depth));
}

QStringList OutputOptions::depthNames(OutputFormat format)
{
    switch (format.kind()) {
    case OutputFormat::Png:
    case OutputFormat::Tiff:
        return { QStringLiteral("8"), QStringLiteral("16") };
    case OutputFormat::Exr:
        return { QStringLiteral("float"), QStringLiteral("half") };
    default:
        return { QStringLiteral("8") };
    }
}

QStringList OutputOptions::compressionNames(OutputFormat format)
{
    switch (format.kind()) {
    case OutputFormat::Tiff:
        return { QStringLiteral("deflate"), QStringLiteral("lzw"), QStringLiteral("none") };
    case OutputFormat::Exr:
        // ZIP is what OpenEXR writes when told nothing.
        return { QStringLiteral("zip"), QStringLiteral("none"), QStringLiteral("zips"), QStringLiteral("piz"),
                 QStringLiteral("dwaa") };
    default:
        return {};
    }
}

QString OutputOptions::refusal(OutputFormat format) const
{
    const QStringList depths = depthNames(format);
    // DefaultDepth passes for any format because depthFor() resolves it. Half with PNG is refused,
    // as that list holds only 8 and 16.
    if (depth != DefaultDepth && !depths.contains(depthName(depth))) {
        if (depths.size() == 1)
            return tr("--depth applies to png, tiff and exr output only");
        return tr("%1 output takes --depth %2, not %3")
            .arg(format.name(), depths.join(QLatin1Char('|')), depthName(depth));
    }
    if (!compression.isEmpty()) {
        const QStringList names = compressionNames(format);
        if (names.isEmpty())
            return tr("--compression applies to tiff and exr output only");
        // The lists are in lower case, so "ZIP" passes for EXR; compressionFor() lowers the name
        // in the same way.
        if (!names.contains(compression.toLower()))
            return tr("unknown %1 compression \"%2\" (use %3)")
                .arg(format.name(), compression, names.join(QLatin1String(", ")));
    }
    return QString();
}

OutputOptions::Depth OutputOptions::depthFor(OutputFormat format) const
{
    if (depth != DefaultDepth)
        return depth;
    return format.kind() == OutputFormat::Exr ? Float : Depth8;
}

QString OutputOptions::compressionFor(OutputFormat format) const
{
    // An explicit name comes before the rule for half samples: Half with "zip" stays "zip".
    if (!compression.isEmpty())
        return compression.toLower();
    // PIZ deflates half samples faster than ZIP and smaller, both losslessly:
    // at 24 MP the whole job took 400 to 430 ms against 580 to 640 (ZIP at
    // level 1), the file 50.0 MB against 57.5.
    if (format.kind() == OutputFormat::Exr && depthFor(format) == Half)
        return QStringLiteral("piz");
    // value(0) gives a null string when the list is empty, as for PNG, JPEG and BMP, where at(0)
    // would be out of range.
    return compressionNames(format).value(0);
}
