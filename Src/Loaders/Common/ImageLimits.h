// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_LOADERS_IMAGELIMITS_H
#define GM_LOADERS_IMAGELIMITS_H

// The size every loader accepts, and how a loader says why it refuses a file.

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <cstdio>

namespace GMLoaders {

/// At most this many pixels along either axis...
constexpr int maxImageSide = 1 << 16;
/// ... and this many in all: 268 megapixels, 3.2 GB of triples.
constexpr qint64 maxImagePixels = qint64(1) << 28;

/// Why an image of width × height is beyond the limits, or an empty string
/// when it is not. Formed in 64 bits, so any claim of a header can be asked
/// about; a dimension of 0 or less is the caller's to refuse.
inline QString sizeRefusal(qint64 width, qint64 height)
{
    if (width > maxImageSide || height > maxImageSide)
        return QObject::tr("%1 × %2 is more than the %3 pixels a side this loader accepts")
            .arg(width)
            .arg(height)
            .arg(maxImageSide);
    if (width * height > maxImagePixels)
        return QObject::tr("%1 × %2 is more than the %3 pixels this loader accepts")
            .arg(width)
            .arg(height)
            .arg(maxImagePixels);
    return QString();
}

/// The one warning a loader gives for a file it refuses; the hosts show it
/// below the load error. The text may quote bytes taken from the file, which
/// may hold control characters (terminal escapes among them): those are
/// shown as \xNN.
inline void refuse(const QString& why)
{
    QString shown;
    for (const QChar c : why)
        shown += c.isPrint() ? QString(c) : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    qWarning("%s", shown.toStdString().c_str());
}

}

#endif
