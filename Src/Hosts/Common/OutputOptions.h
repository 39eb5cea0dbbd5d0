// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_OUTPUTOPTIONS_H
#define GM_OUTPUTOPTIONS_H

#include "OutputFormat.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>

/// The text an output records about itself, each field left out when empty.
struct OutputMetadata
{
    QString software; // program and version
    QString settings; // what reproduces the result, one line
    QString owner; // carried from the input
    QString comments; // carried from the input
    QString capDate; // carried from the input, "YYYY:MM:DD hh:mm:ss"

    bool isEmpty() const;
    /// Takes owner, comments and capDate from the header of fileName when
    /// it is an OpenEXR file that has them; leaves them otherwise.
    void takeExrFields(const QString& fileName);
};

/// How an image is written beyond its format: the depth of its samples, its
/// compression, the JPEG quality and the text it records.
class OutputOptions
{
    Q_DECLARE_TR_FUNCTIONS(OutputOptions)

public:
    enum Depth { DefaultDepth, Depth8, Depth16, Half, Float };

    /// "8", "16", "half" or "float".
    static std::optional<Depth> depthFromName(const QString& name);
    /// The name depthFromName takes; empty for DefaultDepth.
    static QString depthName(Depth depth);
    /// The depths format can be written in, by name; the first is its default.
    static QStringList depthNames(OutputFormat format);
    /// The compressions of format by name, the default first (for EXR the
    /// float default: half is PIZ); empty when the format has no choice.
    static QStringList compressionNames(OutputFormat format);

    /// Why these options cannot be written in format, in the words of the
    /// command line's options; empty when they can.
    QString refusal(OutputFormat format) const;

    /// The depth, DefaultDepth resolved for format.
    Depth depthFor(OutputFormat format) const;
    /// The compression's name, lower case, the default resolved for format
    /// and the depth.
    QString compressionFor(OutputFormat format) const;

    Depth depth = DefaultDepth;
    QString compression; // empty: the format's default
    int quality = -1; // JPEG, 0 to 100; -1: defaultQuality
    OutputMetadata metadata;

    static const int defaultQuality = 90;
};

#endif
