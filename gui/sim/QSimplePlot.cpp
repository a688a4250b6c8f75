// QSimplePlot (see QSimplePlot.h): the bounded point history, saving it as
// text and painting the trace.

#include "gui/sim/QSimplePlot.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <algorithm>
#include <cmath>

#include "gui/model/QFileChoice.h"
#include "core/model/SafeSave.h"

QSimplePlot::QSimplePlot(QWidget* parent) : QWidget(parent) {}

// The first point sets all four extremes; later points only widen them. The oldest points are then
// dropped until the count is within MaxPoints.
void QSimplePlot::AddPoint(double x, double y)
{
    std::lock_guard<std::mutex> lock(Mutex);
    XData.push_back(x);
    YData.push_back(y);
    // Testing for one point, rather than relying on Clear's zeros, keeps a first point such as (5,
    // 7) from getting a false minimum of 0.
    if (XData.size() == 1) {
        XMin = XMax = x;
        YMin = YMax = y;
    } else {
        XMin = std::min(XMin, x);
        XMax = std::max(XMax, x);
        YMin = std::min(YMin, y);
        YMax = std::max(YMax, y);
    }
    while (XData.size() > static_cast<size_t>(MaxPoints)) DropOldestLocked();
}

// Drops the oldest point; an extreme it held is found again among the rest.
void QSimplePlot::DropOldestLocked()
{
    // The caller holds Mutex. This runs only while the size exceeds MaxPoints, which is at least
    // 2, so points remain and minmax_element has elements to return.
    const double x = XData.front(), y = YData.front();
    XData.pop_front();
    YData.pop_front();
    // Rescans (linear) only when the dropped value was an extreme.
    if (x == XMin || x == XMax) {
        const auto mm = std::minmax_element(XData.begin(), XData.end());
        XMin = *mm.first;
        XMax = *mm.second;
    }
    if (y == YMin || y == YMax) {
        const auto mm = std::minmax_element(YData.begin(), YData.end());
        YMin = *mm.first;
        YMax = *mm.second;
    }
}

void QSimplePlot::Clear()
{
    std::lock_guard<std::mutex> lock(Mutex);
    XData.clear();
    YData.clear();
    // With no points the ranges read as 0.
    XMin = XMax = YMin = YMax = 0;
}

void QSimplePlot::SetMaxPoints(int n)
{
    std::lock_guard<std::mutex> lock(Mutex);
    // The clamp maps, for example, 0 to 2 and 1000000 to 100000. Shrinking the limit drops the
    // oldest points at once.
    MaxPoints = std::clamp(n, MinMaxPoints, MaxMaxPoints);
    while (XData.size() > static_cast<size_t>(MaxPoints)) DropOldestLocked();
}

int QSimplePlot::GetMaxPoints() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    return MaxPoints;
}

std::vector<std::pair<double, double>> QSimplePlot::Points() const
{
    std::lock_guard<std::mutex> lock(Mutex);
    std::vector<std::pair<double, double>> p;
    p.reserve(XData.size());
    for (size_t i = 0; i < XData.size(); ++i) p.emplace_back(XData[i], YData[i]);
    return p;
}

void QSimplePlot::Ranges(double* pXMin, double* pXMax, double* pYMin, double* pYMax) const
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (pXMin) *pXMin = XMin;
    if (pXMax) *pXMax = XMax;
    if (pYMin) *pYMin = YMin;
    if (pYMax) *pYMax = YMax;
}

void QSimplePlot::SaveData()
{
    const QString path = ChooseFile(true, "Save trace data", "Text files (*.txt)");
    // An empty path means the file dialog was cancelled.
    if (path.isEmpty()) return;
    // A file that cannot be written is said so, never passed over in silence.
    std::string err;
    if (!SaveDataTo(path, &err)) Warn("Save trace data", err.empty() ? "Could not write " + path.toStdString() : err);
}

bool QSimplePlot::SaveDataTo(const QString& Path, std::string* Error) const
{
    // Points() copies under the lock, so the file is written without holding Mutex.
    const std::vector<std::pair<double, double>> pts = Points();
    QString text;
    QTextStream out(&text);
    for (const auto& p : pts) out << p.first << "\t" << p.second << "\n";
    out.flush();
    return SaveWholeFile(Path.toStdString(), text.toUtf8().toStdString(), Error);
}

void QSimplePlot::paintEvent(QPaintEvent*)
{
    // Points and ranges are copied under the lock, and the painting below runs unlocked.
    std::vector<std::pair<double, double>> pts;
    double x0, x1, y0, y1;
    {
        std::lock_guard<std::mutex> lock(Mutex);
        pts.reserve(XData.size());
        for (size_t i = 0; i < XData.size(); ++i) pts.emplace_back(XData[i], YData[i]);
        x0 = XMin;
        x1 = XMax;
        y0 = YMin;
        y1 = YMax;
    }

    QPainter p(this);
    const int w = width(), h = height();
    // The area is at least 1×1, even in a widget smaller than its margins.
    const QRect area(LeftMargin, TopMargin, std::max(1, w - LeftMargin - RightMargin),
                     std::max(1, h - TopMargin - BottomMargin));
    p.fillRect(area, QColor(240, 240, 240));

    // vertical grid at a round step, about four to a range
    const double xr = x1 - x0, yr = y1 - y0;
    if (xr > 0 && std::isfinite(xr)) {
        // The step is a quarter of the range rounded to one significant digit. For example, with
        // x0=0.3 and x1=7.3: 7/4=1.75 rounds to 2, giving lines at 2, 4 and 6. The first line at
        // floor(0.3/2)*2=0 is skipped as ≤x0, and at most eight lines are drawn.
        const double step = QString::number(xr / 4, 'g', 1).toDouble();
        if (step > 0) {
            p.setPen(QColor(200, 200, 200));
            int lines = 0;
            for (double gx = std::floor(x0 / step) * step; gx < x1 && lines < 8; gx += step) {
                if (gx <= x0) continue;
                const int px = area.left() + static_cast<int>((gx - x0) / xr * area.width());
                p.drawLine(px, area.top(), px, area.bottom());
                ++lines;
            }
        }
    }
    p.setPen(Qt::black);
    p.drawRect(area.adjusted(0, 0, -1, -1));
    // Ticks and labels mark the y limits at the top and bottom edges, with two significant digits.
    p.drawLine(LeftMargin - 4, area.top(), LeftMargin, area.top());
    p.drawLine(LeftMargin - 4, area.bottom(), LeftMargin, area.bottom());
    p.drawText(QRect(0, area.bottom() - 12, LeftMargin - 5, 12), Qt::AlignRight | Qt::AlignBottom,
               QString::number(y0, 'g', 2));
    p.drawText(QRect(0, area.top(), LeftMargin - 5, 12), Qt::AlignRight | Qt::AlignTop, QString::number(y1, 'g', 2));

    // A range of zero (one point, or a constant) is drawn at the middle
    // rather than divided by.
    if (!pts.empty()) {
        auto mapX = [&](double x) { return xr > 0 ? area.left() + (x - x0) / xr * area.width() : area.center().x(); };
        // Screen y grows downward, so y0 maps to the bottom edge.
        auto mapY = [&](double y) {
            return yr > 0 ? area.bottom() - (y - y0) / yr * area.height() : area.center().y();
        };
        QPainterPath path(QPointF(mapX(pts[0].first), mapY(pts[0].second)));
        for (size_t i = 1; i < pts.size(); ++i) path.lineTo(mapX(pts[i].first), mapY(pts[i].second));
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(Qt::black, 1));
        p.drawPath(path);
        p.setRenderHint(QPainter::Antialiasing, false);
    }

    // Between the two limit labels, smaller when it would run into them.
    const QString range = "(Range: " + QString::number(yr, 'g', 2) + (Unit.isEmpty() ? "" : " " + Unit) + ")";
    // Space between the two limit labels, 28 pixels less than the area height, and never under 20.
    const int room = std::max(20, area.height() - 28);
    QFont f = p.font();
    // Shrinks the font one pixel at a time until the text fits or the size reaches 7 pixels.
    for (int px = QFontInfo(f).pixelSize(); px > 7 && QFontMetrics(f).horizontalAdvance(range) > room; --px)
        f.setPixelSize(px - 1);
    p.setFont(f);
    p.save();
    // Rotated by -90 degrees, the text reads bottom to top, centred on the area's middle at x=12.
    p.translate(12, area.center().y());
    p.rotate(-90);
    p.drawText(QRect(-room / 2, -10, room, 14), Qt::AlignCenter, range);
    p.restore();
}
