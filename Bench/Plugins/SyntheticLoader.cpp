// SPDX-License-Identifier: BSD-3-Clause
#include "SyntheticLoader.h"

#include <PixelArray.h>

#include <QFile>

#include <cmath>

bool SyntheticLoader::openFile()
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> fields = file.readAll().simplified().split(' ');
    if (fields.size() != 3)
        return false;
    width = fields[0].toInt();
    height = fields[1].toInt();
    seed = fields[2].toUInt();
    return width > 0 && height > 0;
}

Color* SyntheticLoader::getData()
{
    const qint64 count = qint64(width) * height;
    // As the real loaders allocate: huge pages where the system offers them.
    Color* data = PixelArray::allocate<Color>(std::size_t(count));
    float* out = reinterpret_cast<float*>(data);
    quint32 state = seed * 2654435761u + 1u;
    for (qint64 i = 0; i < count; ++i) {
        // xorshift32: cheap, deterministic, good enough to defeat branch
        // prediction and compression in the benchmarks.
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        const float u = float(state >> 8) * (1.0f / 16777216.0f);
        out[3 * i] = std::exp2(u * 20.0f - 10.0f);
        out[3 * i + 1] = 0.25f + 0.1f * u;
        out[3 * i + 2] = 0.30f + 0.05f * (1.0f - u);
    }
    return data;
}

ImageLoaderPtr SyntheticLoaderFactory::createLoader(const QString& fileName) const
{
    ImageLoaderPtr loader(new SyntheticLoader);
    loader->setFileName(fileName);
    return loader;
}
