// The page view's arithmetic and the picture of a rendered page, free of widgets.
#include "PDFStubUnit.h"

#include <QDir>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace corvane {

// ---------------------------------------------------------------------------------------
// Page view arithmetic

namespace view {

int FitResolution(int controlPixels, double pageInches) {
    // Zero stands for "no resolution" when the page has no usable extent (zero, negative, NaN or
    // infinite inches) or the control has no pixels. Otherwise it gives the dots per inch that
    // make the page span the control, e.g. 800 pixels over 8.5 inches is 94.1, rounded to 94.
    if (!(pageInches > 0) || !std::isfinite(pageInches) || controlPixels <= 0) return 0;
    return RoundToInt32(controlPixels / pageInches);
}

int CapResolution(int resolution, double pageWidthInches, double pageHeightInches) {
    // Values of 1 or less come back unchanged, so the 0 from FitResolution passes through to the
    // caller.
    if (resolution <= 1) return resolution;
    // The engine's own scaling, to whole dots per inch (a lower resolution still fits).
    const double fitted = RenderResolutionWithinBudget(resolution, pageWidthInches, pageHeightInches);
    // The engine's fitted value is floored and then held between 1 and the requested resolution.
    // For example, 300 requested with 212.7 fitted gives 212.
    return std::max(1, std::min(resolution, static_cast<int>(std::floor(fitted))));
}

QSize ZoomedSize(QSize size, int zoomPercent) {
    // Each side is scaled by the percentage and rounded half to even, e.g. 1000x800 at 125% gives
    // 1250x1000; a negative zoom is clamped to 0 just below.
    double w = RoundHalfEven(size.width() * static_cast<double>(zoomPercent) / 100.0);
    double h = RoundHalfEven(size.height() * static_cast<double>(zoomPercent) / 100.0);
    w = std::max(w, 0.0);
    h = std::max(h, 0.0);
    const TPDFLimits& limits = PDFLimits();
    const double side = limits.MaxPixelsPerSide;
    const double budget = static_cast<double>(limits.MaxPixels);
    double scale = 1.0;
    // A single factor is kept for both sides so the aspect ratio survives, and the smallest factor
    // that any limit asks for wins.
    if (w > side) scale = std::min(scale, side / w);
    if (h > side) scale = std::min(scale, side / h);
    // Scaling both sides by s scales the area by s squared, so the square root of budget over area
    // brings the pixel count down to the budget.
    if (w * h > budget) scale = std::min(scale, std::sqrt(budget / (w * h)));
    if (scale < 1.0) {
        // Flooring after scaling keeps the result within the limits instead of rounding up past
        // them.
        w = std::floor(w * scale);
        h = std::floor(h * scale);
    }
    return QSize(TruncToInt32(w), TruncToInt32(h));
}

QSize FitControlSize(QSize window, int statusBarHeight, int toolBarHeight, bool menuRemoved) {
    const int width = window.width() - 30;
    // Example: a 1000x700 window with a 20-pixel status bar, a 28-pixel tool bar and the menu
    // present gives 970 x (700-20-28-59) = 970x593. Removing the menu gives 20 pixels back to the
    // height.
    const int height = window.height() - statusBarHeight - toolBarHeight + (menuRemoved ? 20 : 0) - 59;
    return QSize(std::max(width, 0), std::max(height, 0));
}

int FitWidthHeight(int controlWidth, QSize firstPicture, int fallback) {
    if (firstPicture.width() <= 0 || firstPicture.height() <= 0) return fallback;
    // This is the height that keeps the first picture's aspect at the control's width. For
    // example, a 900-wide control and a 600x800 picture give 1200. An empty picture returns the
    // fallback.
    return RoundToInt32(static_cast<double>(controlWidth) / firstPicture.width() * firstPicture.height());
}

QString PageText(int page, int count) {
    return QStringLiteral("Page ") + QString::number(page) + QStringLiteral(" of ") + QString::number(count);
}

bool ParseDigits(const QString& text, int& value) {
    // Only ASCII digits are accepted. An empty text, a sign or a space returns false and leaves
    // value as it was.
    if (text.isEmpty()) return false;
    for (QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    std::int64_t v = 0;
    for (QChar c : text) {
        // The check runs after each digit, so the 64-bit sum stays far from its own limit;
        // "2147483648" throws instead of returning false.
        v = v * 10 + (c.unicode() - '0');
        if (v > INT32_MAX)
            throw std::runtime_error(("'" + text + "' is not a valid integer value").toStdString());
    }
    value = static_cast<int>(v);
    return true;
}

QString ResolveStartFile(const QString& argument, const QString& programFolder) {
    // Any '/' makes the argument a path that is used as given. A bare name goes into the program
    // folder with one '/' between them, so an empty folder gives "/" plus the name.
    if (argument.contains(QLatin1Char('/'))) return argument;
    QString folder = programFolder;
    if (!folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    return folder + argument;
}

QImage BitmapFromBMP(std::string_view bytes) {
    auto picture = std::make_unique<TPDFPicture>();
    // Rows whose byte width does not fit in 32 bits give a null image, just as an unreadable BMP
    // does.
    if (!ReadBMPPicture(bytes, *picture) || picture->RowBytes > std::size_t(INT32_MAX)) return QImage();
    // The image keeps the engine's rows: no copy, freed with the last image sharing them.
    TPDFPicture* held = picture.get();
    QImage image(held->Pixels.data(), held->Width, held->Height, static_cast<qsizetype>(held->RowBytes),
                 QImage::Format_RGB888, [](void* p) { delete static_cast<TPDFPicture*>(p); }, held);
    if (image.isNull()) return QImage();
    // The unique_ptr gives up the picture only once the image is known to be non-null. Before that
    // point, the early return still frees it.
    picture.release();
    return image;
}

QImage BlankPage(double widthInches, double heightInches, int resolution) {
    // A page size that is non-positive or non-finite is drawn as 8.5 x 11 inches.
    if (!(widthInches > 0) || !std::isfinite(widthInches) || !(heightInches > 0) || !std::isfinite(heightInches)) {
        widthInches = 8.5;
        heightInches = 11;
    }
    const int dpi = CapResolution(std::max(resolution, 1), widthInches, heightInches);
    const TPDFLimits& limits = PDFLimits();
    auto side = [&](double inches) {
        // Each side is the page in inches times the capped resolution, rounded up and clamped to 1
        // to MaxPixelsPerSide, e.g. 8.5 inches at 96 dpi gives 816 pixels.
        return static_cast<int>(std::clamp(std::ceil(inches * dpi), 1.0, double(limits.MaxPixelsPerSide)));
    };
    QImage page(side(widthInches), side(heightInches), QImage::Format_RGB888);
    // A null image is returned unfilled, and the caller tests it.
    if (!page.isNull()) page.fill(Qt::white);
    return page;
}

QString HelpFileName(const QString& programFolder) {
    // cleanPath folds the doubled slash and any ".." segments into one normal path.
    return QDir::cleanPath(programFolder + QStringLiteral("/") + QStringLiteral(CORVANE_HELP_FROM_PROGRAM));
}

std::vector<TGradientBand> GradientBands(int height, int colourDepth) {
    std::vector<TGradientBand> bands;
    // The band count is the height, capped at 250. Below 8-bit colour it is capped at 4 and at 8
    // bits at 50, and n+1 bands are made.
    int n = height < 250 ? height : 250;
    if (colourDepth < 8)
        n = std::min(n, 4);
    else if (colourDepth == 8)
        n = std::min(n, 50);
    if (n <= 0) return bands;
    const int start[3] = {0xDA, 0xEA, 0xFD};
    const int end[3] = {0x88, 0xAE, 0xE4};
    bands.reserve(static_cast<std::size_t>(n) + 1);
    for (int e = 0; e <= n; ++e) {
        unsigned colour = 0;
        for (int k = 0; k < 3; ++k) {
            // The percentage is taken in whole steps and the division truncates toward zero.
            // Example: n=4, e=1 gives 25%, so red is 218 + 25*(136-218)/100 = 218 - 20 = 198.
            const int c = start[k] + (e * 100 / n) * (end[k] - start[k]) / 100;
            // Each channel is shifted in after the one before, so red ends up in the high byte and
            // blue in the low byte.
            colour = (colour << 8) | static_cast<unsigned>(c);
        }
        // The band step is 1 + height/n, and each band is height/n + 1 tall. A height of 100 with
        // n=4 gives tops 0, 26, 52, 78 and 104, so the last band starts past the height.
        bands.push_back({e * (1 + height / n), height / n + 1, colour});
    }
    return bands;
}

} // namespace view

} // namespace corvane
