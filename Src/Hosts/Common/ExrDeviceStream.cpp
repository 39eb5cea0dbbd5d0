// SPDX-License-Identifier: BSD-3-Clause
#include "ExrDeviceStream.h"

#include <Iex.h>

#include <QIODevice>

// Passes OpenEXR's writes and seeks straight to the device; a failure sets a flag before it
// throws, so it can still be found where OpenEXR swallows the exception.
ExrDeviceStream::ExrDeviceStream(QIODevice* device, const QByteArray& fileName)
    : Imf::OStream(fileName.constData()), device(device)
{
}

void ExrDeviceStream::write(const char c[], int n)
{
    // A short write counts as a failure too.
    if (device->write(c, n) != n) {
        error = true;
        throw Iex::IoExc(device->errorString().toStdString());
    }
}

uint64_t ExrDeviceStream::tellp()
{
    return uint64_t(device->pos());
}

void ExrDeviceStream::seekp(uint64_t pos)
{
    if (!device->seek(qint64(pos))) {
        error = true;
        throw Iex::IoExc(device->errorString().toStdString());
    }
}
