/*
 * Builds a fixed-size camera selection dialog from a list of names, laid out in dialog units of an
 * 8-point font, and stores the chosen row when OK is pressed.
 */
#include "select_dlg.h"

#include "dialog_units.h"

namespace quiltra {

// The template exists in Japanese only.
CSelectDlg::CSelectDlg(const QStringList& names, QWidget* parent)
    : QDialog(parent), ok_(QStringLiteral("OK"), this),
      cancel_(QString::fromUtf8("キャンセル"), this), list_(this),
      label_(QString::fromUtf8("利用するカメラを選択してください。"), this) {
    setObjectName(QStringLiteral("CSelectDlg"));
    setWindowTitle(QString::fromUtf8("カメラ選択"));
    QFont f = font();
    f.setPointSize(8);
    setFont(f);
    const DialogUnits du(f);
    // Dialog units come from the font set just above, so the font must be set before any size or
    // geometry is computed.
    setFixedSize(du.size(316, 81));

    ok_.setObjectName(QStringLiteral("1"));
    ok_.setGeometry(du.rect(259, 7, 50, 30));
    ok_.setDefault(true);
    connect(&ok_, &QPushButton::clicked, this, &QDialog::accept);
    cancel_.setObjectName(QStringLiteral("2"));
    cancel_.setGeometry(du.rect(259, 43, 50, 28));
    connect(&cancel_, &QPushButton::clicked, this, &QDialog::reject);
    list_.setObjectName(QStringLiteral("1014"));
    list_.setGeometry(du.rect(7, 7, 246, 41));
    list_.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    label_.setGeometry(du.rect(7, 54, 236, 18));

    list_.addItems(names);
    // Selects the first camera so that pressing OK alone picks index 0.
    if (list_.count() > 0) list_.setCurrentRow(0);
}

void CSelectDlg::accept() {
    // QListWidget gives -1 here when the list is empty.
    selected_ = list_.currentRow();
    QDialog::accept();
}

} // namespace quiltra
