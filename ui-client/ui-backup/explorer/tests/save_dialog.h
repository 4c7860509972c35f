// Answers an open save dialog as a user does.
#ifndef LOFTRA_EXPLORER_TESTS_SAVE_DIALOG_H
#define LOFTRA_EXPLORER_TESTS_SAVE_DIALOG_H

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QString>

namespace savedialog {

// Saves as `path`. QFileDialog::selectFile leaves the name field alone while
// that field has the focus, which it gets once the dialog's window is active:
// sooner or later depending on the machine's load. The name is typed into the
// field itself.
inline void SaveAs(QFileDialog* dialog, const QString& path) {
    dialog->selectFile(path);
    if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setText(QFileInfo(path).fileName());
    }
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own is protected
}

}  // namespace savedialog

#endif
