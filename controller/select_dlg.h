// CSelectDlg, the camera selection: the webcams by name in the order they were found, the first
// one selected; OK keeps the selected index.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>

namespace quiltra {

class CSelectDlg : public QDialog {
    Q_OBJECT
public:
    explicit CSelectDlg(const QStringList& names, QWidget* parent = nullptr);

    // The entry selected when OK was pressed (0 until then).
    int selected_index() const { return selected_; }
    QListWidget& list() { return list_; }

    void accept() override;

private:
    QPushButton ok_;
    QPushButton cancel_;
    QListWidget list_;
    QLabel label_;
    int selected_ = 0;
};

} // namespace quiltra
