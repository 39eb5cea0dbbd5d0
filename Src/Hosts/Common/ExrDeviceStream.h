// SPDX-License-Identifier: BSD-3-Clause
#ifndef GM_EXRDEVICESTREAM_H
#define GM_EXRDEVICESTREAM_H

#include <ImfIO.h>

#include <QByteArray>

class QIODevice;

/// An OpenEXR output stream onto a Qt device, so that OpenEXR can write
/// into a QSaveFile. Errors are thrown as Iex::IoExc, which OpenEXR itself
/// handles (also in its destructors), and remembered for failed().
class ExrDeviceStream : public Imf::OStream
{
public:
    /// fileName names the target in OpenEXR's messages.
    ExrDeviceStream(QIODevice* device, const QByteArray& fileName);

    void write(const char c[], int n) override;
    uint64_t tellp() override;
    void seekp(uint64_t pos) override;

    /// True once a write or seek has failed.
    bool failed() const { return error; }

private:
    QIODevice* device;
    bool error = false;
};

#endif
