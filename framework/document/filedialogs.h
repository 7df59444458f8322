// The open and save dialogs of the document commands: the toolkit's file
// dialogs, with a seam through which tests answer them without a person.
#pragma once

#include <QFileDialog>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

// Modal file dialogs; answer the chosen path, or an empty text when the user
// cancelled. A name saved under without the filter's ending gets it.
QString showOpenFileDialog(QWidget* parent, const QString& caption, const QString& directory,
                           const QString& filter);
QString showSaveFileDialog(QWidget* parent, const QString& caption, const QString& proposed,
                           const QString& filter, QFileDialog::Options options);

// Seam for tests: with a hook installed, the dialogs are not shown and the
// hook's answer is taken as what the user typed.
struct FileDialogRequest {
    enum Kind { Open, Save };
    Kind kind;
    QWidget* parent;
    QString caption;
    QString directory; // starting folder or proposed file
    QString filter;
    QFileDialog::Options options;
};
using FileDialogHook = std::function<QString(const FileDialogRequest&)>;
// Installs the hook (an empty one removes it); answers the previous hook.
FileDialogHook setFileDialogHook(FileDialogHook hook);

// Answers every file dialog shown while it lives and records it. Queued
// answers go first, in order; once they are used up every dialog is
// cancelled.
class FileDialogRecorder {
public:
    FileDialogRecorder();
    ~FileDialogRecorder();
    FileDialogRecorder(const FileDialogRecorder&) = delete;
    FileDialogRecorder& operator=(const FileDialogRecorder&) = delete;

    void queueAnswer(const QString& path) { m_queued.push_back(path); }
    const std::vector<FileDialogRequest>& records() const { return m_records; }
    void clear() { m_records.clear(); }

private:
    QString answer(const FileDialogRequest& request);

    FileDialogHook m_previous;
    std::vector<QString> m_queued;
    std::vector<FileDialogRequest> m_records;
};
