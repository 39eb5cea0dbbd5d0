// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OUTPUTFORMAT_H
#define GM_OUTPUTFORMAT_H

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

/// A file format a host writes tone-mapped images in.
class OutputFormat
{
public:
    enum Kind { Png, Jpeg, Tiff, Bmp, Exr };

    explicit OutputFormat(Kind kind = Png) : k(kind) { }

    /// By name, in any case: png, jpg or jpeg, tiff or tif, bmp, exr.
    static std::optional<OutputFormat> fromName(const QString& name);
    /// By the extension of fileName, with the names fromName accepts.
    static std::optional<OutputFormat> fromFileName(const QString& fileName);
    /// The canonical names, one per format.
    static QStringList names();

    Kind kind() const { return k; }
    /// The canonical name, which is also the extension given to new files.
    QString name() const;
    /// The format name of Qt's image writer; empty for EXR.
    QByteArray qtFormat() const;

    bool operator==(const OutputFormat& other) const { return k == other.k; }

private:
    Kind k;
};

#endif
