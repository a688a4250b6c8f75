// QSimplePlot, the small thread-safe trace widget of the physics and tensile
// panels.

#ifndef KUBRIX_QSIMPLEPLOT_H
#define KUBRIX_QSIMPLEPLOT_H

#include <QSize>
#include <QString>
#include <QWidget>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// A small trace of one quantity against simulated time. Points arrive from
// the simulation thread while the GUI thread paints, so the data are only
// touched under Mutex.
class QSimplePlot : public QWidget {
    Q_OBJECT
public:
    explicit QSimplePlot(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(100, 100); }

    // The history never holds fewer than this many points, so the plot is
    // never emptied by a window size of zero, nor more than the upper bound,
    // so a tiny plot interval cannot make it grow without limit.
    static constexpr int MinMaxPoints = 2;
    static constexpr int MaxMaxPoints = 100000;

    void AddPoint(double x, double y);
    void Clear();
    void SetMaxPoints(int n);
    int GetMaxPoints() const;

    // copies taken under the lock
    std::vector<std::pair<double, double>> Points() const;
    void Ranges(double* pXMin, double* pXMax, double* pYMin, double* pYMax) const;

    // Asks for a file and writes one line per point: x, a tab, y.
    void SaveData();
    // Writes the points to Path through a temporary file; false when it
    // cannot be written.
    bool SaveDataTo(const QString& Path, std::string* Error = nullptr) const;

    // The unit of y, shown with the range (GUI thread only).
    QString Unit;

    // Pixel margins of the plot area inside the widget.
    int LeftMargin = 41, RightMargin = 1, TopMargin = 10, BottomMargin = 1;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    mutable std::mutex Mutex;
    int MaxPoints = 500;
    std::deque<double> XData, YData;
    double XMin = 0, XMax = 0, YMin = 0, YMax = 0;

    void DropOldestLocked();
};

#endif
