// LoadingDlg, the loading splash shown while the program starts its camera: a skinned window of
// the splash picture (its cyan parts see-through) with five lines of text, and every 4 s a
// notice line in their place (four times, as long as the splash lives).
#pragma once

#include "dialog_sk.h"

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>
#include <QTimer>
#include <vector>

namespace quiltra {

class LoadingDlg : public CDialogSK {
    Q_OBJECT
public:
    struct Line {
        QString text;
        int height; // pixels
        QPoint at;  // top-left, client coordinates
        QColor colour;
    };

    // `screen`: the size of the screen it is centred on.
    LoadingDlg(QImage background, QSize screen, QWidget* parent = nullptr);

    // Shows the splash, centred, on top and not activated, and starts the notices.
    void initialize();
    // Notice `n` (0, 1, ...): the text lines give way to one notice line (none for n > 1).
    void notice(int n);

    const std::vector<Line>& lines() const { return lines_; }
    static constexpr int kNoticeIntervalMs = 4000;
    static constexpr int kNotices = 4;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QSize screen_;
    QFont font_;
    std::vector<Line> lines_;
    QTimer notices_;
    int next_notice_ = 0;
};

} // namespace quiltra
