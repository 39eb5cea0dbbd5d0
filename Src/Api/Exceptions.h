// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_EXCEPTIONS_H
#define GM_EXCEPTIONS_H

#include "GM_Global.h"

#include <QByteArray>
#include <QString>
#include <exception>

/// The system's one exception type: a message for the user, translated and
/// filled in by the thrower. Thrown by value, caught by reference as
/// Exception or as std::exception. Its type information lives in libGM_Api
/// alone, so an Exception thrown inside a plug-in is the host's type too.
class GM_API Exception : public std::exception
{
public:
    Exception(const QString& m) noexcept;
    ~Exception() noexcept override;

    /// The message as 8-bit text (QString::toStdString's conversion, UTF-8),
    /// valid for as long as this object lives.
    const char* what() const noexcept override;
    /// The message exactly as the thrower gave it.
    virtual const QString& qWhat() const;

private:
    QString msg;
    QByteArray text; // converted once, at construction
};

#endif
