// SPDX-License-Identifier: BSD-3-Clause
#include "RawArguments.h"

// Keeps the command-line arguments that are not valid UTF-8, so that a name already decoded to a
// QString can be traced back to its bytes and shown with them escaped.
RawArguments::RawArguments(int argc, const char* const* argv)
{
    for (int i = 1; i < argc; ++i)
        add(QByteArray(argv[i]));
}

void RawArguments::add(const QByteArray& name)
{
    if (!name.isValidUtf8())
        invalid << name;
}

QString RawArguments::undecodable(const QString& name) const
{
    // Matching by ending also finds a name behind an option: for "--o=" and a byte FF, the prefix
    // is 4 characters.
    for (const QByteArray& argument : invalid) {
        const QString decoded = QString::fromUtf8(argument);
        if (!decoded.endsWith(name))
            continue;
        const qsizetype prefix = decoded.size() - name.size();
        bool ascii = true;
        for (qsizetype i = 0; i < prefix; ++i)
            ascii = ascii && decoded.at(i).unicode() < 0x80;
        // An ASCII prefix has one byte per character.
        const QByteArray bytes = argument.mid(prefix);
        if (ascii && !bytes.isValidUtf8())
            return escaped(bytes);
    }
    return QString();
}

QString RawArguments::escaped(const QByteArray& bytes)
{
    QString text;
    qsizetype i = 0;
    while (i < bytes.size()) {
        const uchar lead = uchar(bytes.at(i));
        // 0 marks a byte that cannot start a sequence.
        const qsizetype length = lead < 0x80 ? 1
            : lead >= 0xC2 && lead < 0xE0    ? 2
            : lead >= 0xE0 && lead < 0xF0    ? 3
            : lead >= 0xF0 && lead < 0xF5    ? 4
                                             : 0;
        const QByteArray sequence = bytes.mid(i, length);
        // A backslash is escaped too, so one in the result always begins an escape.
        if (length > 0 && sequence.size() == length && sequence.isValidUtf8() && lead >= 0x20 && lead != 0x7F
            && lead != '\\') {
            text += QString::fromUtf8(sequence);
            i += length;
        } else {
            text += QString::asprintf("\\x%02X", lead);
            // Only one byte is passed over, so a cut-off E2 82 gives "\xE2\x82".
            ++i;
        }
    }
    return text;
}
