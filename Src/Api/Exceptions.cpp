// SPDX-License-Identifier: BSD-3-Clause
#include "Exceptions.h"

Exception::Exception(const QString& m) noexcept : msg(m)
{
    try {
        text = msg.toUtf8();
    } catch (...) {
        // Out of memory while reporting: what() then gives an empty text.
    }
}

Exception::~Exception() noexcept = default;

const char* Exception::what() const noexcept
{
    return text.isNull() ? "" : text.constData();
}

const QString& Exception::qWhat() const
{
    return msg;
}
