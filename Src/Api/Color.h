// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_COLOR_H
#define GM_COLOR_H

#include "GM_Global.h"

class QVector3D;

/// One pixel: three single-precision components and nothing else, so an
/// array of n values is a plain run of 3n floats. The holding image's colour
/// space says what the components mean (R, G, B or Y, x, y).
class GM_API Color
{
public:
    /// Leaves the components unset, so that a pixel array is allocated
    /// without a clearing pass. Whoever allocates one writes every element.
    Color() = default;
    Color(float f1, float f2, float f3);

    void set(float f1, float f2, float f3)
    {
        val[0] = f1;
        val[1] = f2;
        val[2] = f3;
    }

    /// Component i, for i = 0, 1, 2; there is no range test.
    float& operator[](int i) { return val[i]; }
    const float& operator[](int i) const { return val[i]; }

    /// Components 0, 1, 2 from x, y, z, each narrowed to float.
    Color& operator=(const QVector3D& vect);
    QVector3D toVect() const;
    /// Each component times f, in single precision.
    Color operator*(float f) const;
    /// Each component bounded to [0, 1] with qBound: NaN, -0 and anything
    /// not above 0 give +0; anything above 1, +infinity included, gives 1.
    Color clamp() const;

private:
    float val[3];
};

#endif
