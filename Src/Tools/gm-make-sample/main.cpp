// SPDX-License-Identifier: BSD-3-Clause
// Renders a synthetic interior: a dark room lit by a warm lamp, with a
// window onto blue sky and a sunlit green garden. Luminance spans about
// five orders of magnitude, from the unlit corners to the lamp's bulb.
// The output depends on nothing but this code, so every build makes the
// same file.

#include <ImfChromaticities.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfStandardAttributes.h>

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Rgb
{
    float r, g, b;
};

Rgb operator*(Rgb c, float f)
{
    return { c.r * f, c.g * f, c.b * f };
}
Rgb operator*(Rgb a, Rgb b)
{
    return { a.r * b.r, a.g * b.g, a.b * b.b };
}
Rgb operator+(Rgb a, Rgb b)
{
    return { a.r + b.r, a.g + b.g, a.b + b.b };
}

// Deterministic value noise in 0..1 from integer hashing.
float hash(int x, int y, int seed)
{
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + uint32_t(seed) * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return float((h ^ (h >> 16)) & 0xffffu) / 65535.0f;
}

float noise(float u, float v, float scale, int seed)
{
    const float x = u * scale, y = v * scale;
    const int xi = int(std::floor(x)), yi = int(std::floor(y));
    const float fx = x - xi, fy = y - yi;
    const float sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const float a = hash(xi, yi, seed), b = hash(xi + 1, yi, seed);
    const float c = hash(xi, yi + 1, seed), d = hash(xi + 1, yi + 1, seed);
    return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

float smooth(float e0, float e1, float x)
{
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Window opening, in image fractions.
const float winL = 0.56f, winR = 0.90f, winT = 0.14f, winB = 0.58f;
const float floorLine = 0.74f;
// The lamp: bulb position and the shade above it.
const float lampU = 0.22f, lampV = 0.44f;

Rgb outside(float u, float v)
{
    const float wu = (u - winL) / (winR - winL), wv = (v - winT) / (winB - winT);
    const float horizon = 0.52f + 0.06f * std::sin(wu * 5.0f) + 0.03f * noise(wu, 0, 6, 3);
    if (wv < horizon) {
        // Sky: deep blue at the top, paler near the horizon, one cloud.
        const float t = wv / horizon;
        Rgb sky = Rgb{ 0.18f, 0.32f, 0.85f } * (1 - t) + Rgb{ 0.55f, 0.70f, 0.95f } * t;
        const float cloud = smooth(0.55f, 0.8f, noise(wu, wv, 5, 7)) * smooth(0.9f, 0.3f, t);
        sky = sky * (1 - cloud) + Rgb{ 1.0f, 1.0f, 1.0f } * (1.3f * cloud);
        return sky * 220.0f;
    }
    // Garden: sunlit grass with darker patches and a hedge's shadow.
    const float g = 0.6f + 0.4f * noise(wu, wv, 24, 11);
    const float shade = wv > horizon + 0.25f && wu < 0.4f ? 0.25f : 1.0f;
    return Rgb{ 0.16f, 0.42f, 0.08f } * (g * shade * 900.0f);
}

Rgb interior(float u, float v)
{
    const bool onFloor = v > floorLine;
    Rgb albedo = onFloor ? Rgb{ 0.42f, 0.25f, 0.13f } : Rgb{ 0.62f, 0.55f, 0.45f };
    if (onFloor)
        albedo = albedo * (0.8f + 0.2f * noise(u * 40, v * 4, 1, 5)); // floorboards
    else
        albedo = albedo * (0.92f + 0.08f * noise(u, v, 60, 9));

    // Lamp light: warm, falling off with distance from the bulb.
    const float du = (u - lampU) * 1.5f, dv = v - lampV;
    const float d2 = du * du + dv * dv;
    Rgb light = Rgb{ 1.0f, 0.72f, 0.42f } * (0.9f / (d2 * 40.0f + 0.4f));
    // The shade keeps the light off the ceiling above it.
    if (v < lampV - 0.05f)
        light = light * (0.15f + 0.85f * smooth(0.25f, 0.0f, std::fabs(u - lampU)) * 0.2f);

    // Daylight through the window: a bright patch on the floor, a little
    // bounce on the walls.
    float sun = 0.0f;
    if (onFloor) {
        const float pu = (u - 0.48f) / 0.34f, pv = (v - 0.80f) / 0.14f;
        if (pu > 0 && pu < 1 && pv > 0 && pv < 1)
            sun = 45.0f * (1 - 0.3f * pv);
    }
    const float bounce = 0.6f * std::exp(-std::pow((u - 0.73f) * 3.0f, 2.0f));
    Rgb day = Rgb{ 1.0f, 0.97f, 0.92f } * (sun + bounce) + Rgb{ 0.55f, 0.65f, 1.0f } * 0.12f;

    // Corners get almost nothing.
    const float vignette = 0.12f + 0.88f * smooth(0.0f, 0.25f, std::min({ u, 1 - u, v, 1 - v }));
    return albedo * ((light + day) * vignette);
}

Rgb pixel(float u, float v)
{
    // The lamp: a glowing shade, and the bulb visible below it.
    const float su = (u - lampU) / 0.07f, sv = (v - (lampV - 0.06f)) / 0.06f;
    const float shadeHalf = 0.6f + 0.4f * sv; // widening towards the bottom
    if (sv > -1 && sv < 1 && std::fabs(su) < shadeHalf)
        return Rgb{ 1.0f, 0.78f, 0.48f } * (35.0f + 10.0f * sv);
    const float bu = (u - lampU) * 1.5f, bv = v - (lampV + 0.008f);
    if (bu * bu + bv * bv < 0.012f * 0.012f)
        return Rgb{ 1.0f, 0.85f, 0.62f } * 2200.0f;
    // Lamp stand down to the floor.
    if (std::fabs(u - lampU) < 0.004f && v > lampV && v < floorLine + 0.04f)
        return Rgb{ 0.05f, 0.04f, 0.03f } * 2.0f;

    // Window with its frame and a cross bar.
    const float frame = 0.008f;
    if (u > winL - frame && u < winR + frame && v > winT - frame && v < winB + frame) {
        const float mid = (winL + winR) / 2;
        const bool bar = std::fabs(u - mid) < frame / 2 || std::fabs(v - (winT + winB) / 2) < frame / 2;
        if (u < winL || u > winR || v < winT || v > winB || bar)
            return Rgb{ 0.30f, 0.22f, 0.15f } * 1.5f;
        return outside(u, v);
    }
    return interior(u, v);
}

// What to render and where: the same scene at another size renders the
// same picture, and grain adds noise as a photograph has it. The speed
// comparison with other tools uses 6000x4000 with grain.
struct Request
{
    int width = 1536;
    int height = 1024;
    // Relative amplitude of per-pixel noise, like a camera sensor's grain.
    float grain = 0.0f;
    QString output;
};

QString tr(const char* text)
{
    return QCoreApplication::translate("main", text);
}

int usageError(const QString& message)
{
    std::fprintf(stderr, "gm-make-sample: %s\nTry 'gm-make-sample --help' for more information.\n",
                 message.toLocal8Bit().constData());
    return 2;
}

// Reads the command line into request; an error text for a usage error.
// --help prints the help and ends the program.
QString readArguments(const QStringList& arguments, Request* request)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        tr("Renders the sample scene, a dim room with a lamp and a window onto a sunlit garden, as an OpenEXR "
           "file of half-float RGB with BT.709 chromaticities. The file is written under another name and renamed "
           "when complete."));
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption sizeOption("size", tr("The image size, 1 to 65536 pixels each way (default 1536x1024)."),
                                        tr("WxH"));
    const QCommandLineOption grainOption("grain", tr("Noise of this relative amplitude, 0 up to 1 (default 0)."),
                                         tr("AMOUNT"));
    parser.addOption(sizeOption);
    parser.addOption(grainOption);
    parser.addPositionalArgument(tr("OUTPUT"), tr("The EXR file to write."));
    if (!parser.parse(arguments))
        return parser.errorText();
    // A program without a window has no Qt options for --help-all to add.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        parser.showHelp(0);

    for (const QCommandLineOption& o : { sizeOption, grainOption })
        if (parser.values(o).size() > 1)
            return tr("--%1 is given more than once").arg(o.names().constFirst());
    bool ok = true;
    if (parser.isSet(sizeOption)) {
        const QString text = parser.value(sizeOption);
        const QStringList sides = text.split(QLatin1Char('x'));
        bool okWidth = false, okHeight = false;
        if (sides.size() == 2) {
            request->width = QLocale::c().toInt(sides[0], &okWidth);
            request->height = QLocale::c().toInt(sides[1], &okHeight);
        }
        if (!okWidth || !okHeight || request->width < 1 || request->height < 1 || request->width > 65536
            || request->height > 65536)
            return tr("--size takes WxH, each 1 to 65536, not \"%1\"").arg(text);
    }
    if (parser.isSet(grainOption)) {
        const QString text = parser.value(grainOption);
        request->grain = QLocale::c().toFloat(text, &ok);
        if (!ok || !(request->grain >= 0.0f && request->grain < 1.0f))
            return tr("--grain takes a number from 0 up to 1, not \"%1\"").arg(text);
    }
    const QStringList outputs = parser.positionalArguments();
    if (outputs.isEmpty())
        return tr("no output file");
    if (outputs.size() > 1)
        return tr("takes one output file, not %1: %2").arg(outputs.size()).arg(outputs.join(QLatin1String(" ")));
    request->output = outputs.first();
    return QString();
}

std::vector<Imf::Rgba> render(const Request& request)
{
    const int width = request.width, height = request.height;
    const float grain = request.grain;
    std::vector<Imf::Rgba> pixels(size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // 2 x 2 supersampling softens the edges.
            Rgb sum{ 0, 0, 0 };
            for (int s = 0; s < 4; ++s)
                sum = sum + pixel((x + 0.25f + 0.5f * (s & 1)) / width, (y + 0.25f + 0.5f * (s >> 1)) / height);
            sum = sum * 0.25f;
            if (grain > 0.0f)
                sum = sum
                    * Rgb{ 1 + grain * (2 * hash(x, y, 21) - 1), 1 + grain * (2 * hash(x, y, 22) - 1),
                           1 + grain * (2 * hash(x, y, 23) - 1) };
            pixels[size_t(y) * width + x] = Imf::Rgba(sum.r, sum.g, sum.b, 1.0f);
        }
    return pixels;
}

// Under another name first, so that a failed run leaves no half file that
// the build would take for up to date, and no existing file is lost.
void write(const std::vector<Imf::Rgba>& pixels, const Request& request)
{
    const QByteArray output = QFile::encodeName(request.output);
    const QByteArray partial = output + ".partial";
    try {
        Imf::Header header(request.width, request.height);
        Imf::addChromaticities(header, Imf::Chromaticities()); // BT.709 primaries, D65 white
        Imf::RgbaOutputFile file(partial.constData(), header, Imf::WRITE_RGB);
        file.setFrameBuffer(pixels.data(), 1, request.width);
        file.writePixels(request.height);
    } catch (...) {
        std::remove(partial.constData());
        throw;
    }
    if (std::rename(partial.constData(), output.constData()) != 0) {
        std::remove(partial.constData());
        throw std::runtime_error("cannot rename " + partial.toStdString());
    }
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("gm-make-sample"));
    Request request;
    const QString usage = readArguments(QCoreApplication::arguments(), &request);
    if (!usage.isEmpty())
        return usageError(usage);
    try {
        write(render(request), request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "gm-make-sample: %s: %s\n", request.output.toLocal8Bit().constData(), e.what());
        return 1;
    }
    return 0;
}
