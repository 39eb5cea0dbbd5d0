// SPDX-License-Identifier: BSD-3-Clause
#include "Color.h"

#include <QVector3D>

Color::Color(float f1, float f2, float f3)
{
    set(f1, f2, f3);
}

Color& Color::operator=(const QVector3D& vect)
{
    set(float(vect.x()), float(vect.y()), float(vect.z()));
    return *this;
}

QVector3D Color::toVect() const
{
    return QVector3D(val[0], val[1], val[2]);
}

Color Color::operator*(float f) const
{
    return Color(val[0] * f, val[1] * f, val[2] * f);
}

Color Color::clamp() const
{
    const float min = 0.0f;
    const float max = 1.0f;
    // qBound is qMax(min, qMin(max, v)): both tests are ordered less-than
    // comparisons, so NaN and -0.0 fall through to +0.0.
    return Color(qBound(min, val[0], max), qBound(min, val[1], max), qBound(min, val[2], max));
}
