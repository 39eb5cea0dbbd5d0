// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_BEFOREIMAGE_H
#define GM_BEFOREIMAGE_H

#include <HdrImage.h>

#include <QImage>

#include <memory>

/// The input as it looks untouched: linear BT.709 RGB scaled by 2^EV, then
/// 8-bit sRGB as the hosts convert any result. The linear image is kept
/// between exposures, so that a new exposure costs one encoding pass.
class BeforeImage
{
public:
    /// The 8-bit image of input at exposure ev (stops). Throws as
    /// SrgbConverter does for an image it cannot convert.
    QImage render(const HdrImage& input, double ev);
    /// Forgets the linear image, for the next input or to give memory back.
    void clear();

private:
    const HdrImage* source = nullptr;
    std::unique_ptr<HdrImage> linear;
};

#endif
