// SPDX-License-Identifier: BSD-3-Clause
#include "OutputFormat.h"

#include <QFileInfo>

// Converts between format names, file suffixes and the Kind enum. fromFileName() reduces a path to
// its suffix and leaves the matching to fromName(), which accepts more spellings than names()
// lists.
std::optional<OutputFormat> OutputFormat::fromName(const QString& name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("png"))
        return OutputFormat(Png);
    if (n == QLatin1String("jpg") || n == QLatin1String("jpeg"))
        return OutputFormat(Jpeg);
    if (n == QLatin1String("tiff") || n == QLatin1String("tif"))
        return OutputFormat(Tiff);
    if (n == QLatin1String("bmp"))
        return OutputFormat(Bmp);
    if (n == QLatin1String("exr"))
        return OutputFormat(Exr);
    return std::nullopt;
}

std::optional<OutputFormat> OutputFormat::fromFileName(const QString& fileName)
{
    // Only what follows the last dot counts: "a.b.PNG" gives "PNG", which fromName() lowers.
    const QString suffix = QFileInfo(fileName).suffix();
    if (suffix.isEmpty())
        return std::nullopt;
    return fromName(suffix);
}

QStringList OutputFormat::names()
{
    return { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("tiff"), QStringLiteral("bmp"),
             QStringLiteral("exr") };
}

QString OutputFormat::name() const
{
    // The enumerators of Kind index this list, so both must keep the same order: Tiff is 2, and
    // names().at(2) is "tiff".
    return names().at(k);
}

QByteArray OutputFormat::qtFormat() const
{
    switch (k) {
    case Png:
        return QByteArrayLiteral("png");
    case Jpeg:
        return QByteArrayLiteral("jpeg");
    case Tiff:
        return QByteArrayLiteral("tiff");
    case Bmp:
        return QByteArrayLiteral("bmp");
    case Exr:
        break;
    }
    return QByteArray();
}
