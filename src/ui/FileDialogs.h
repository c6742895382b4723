#pragma once
// The file and folder dialogs: dialog items whose QML files host the
// toolkit's FileDialog and FolderDialog (drawn by the toolkit where the
// platform has none) and hand their answer back as a dialog result.
//
// CDlgQMLFileDialog serves one CFileOpenSaveDialog request (core/file_save.h):
// it offers one name filter per file type, starts in the folder remembered
// for the request's list of file types, and on its close hands the chosen
// paths (empty when cancelled) to the request, which calls back and goes.
//
// CDlgChooseFolder starts in the folder given, else the one chosen last in
// this run, else the documents folder; it calls back once, with the chosen
// folder or with the empty text.
// GUI thread only.
#include "ui/OVDialog.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <string>

class CFileOpenSaveDialog;

class CDlgQMLFileDialog : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QList<QUrl> urls MEMBER urls)
    Q_PROPERTY(QUrl filename READ get_name WRITE set_name)
    Q_PROPERTY(QStringList extensions MEMBER extensions)
    Q_PROPERTY(QUrl directory READ get_dir WRITE set_dir)
public:
    static constexpr const char *kQmlFile = "DlgQMLFileDialog6.qml";

    explicit CDlgQMLFileDialog(QQuickItem *parent = nullptr) : COVDialog(parent) {}

    void init(CFileOpenSaveDialog *owner);
    QUrl get_dir() const;
    void set_dir(const QUrl &url);
    QUrl get_name() const;
    void set_name(const QUrl &url);

    // Shows the dialog for `request`; a request that cannot be shown ends
    // as cancelled.
    static void present(CFileOpenSaveDialog *request);

    QList<QUrl> urls;
    CFileOpenSaveDialog *owner = nullptr;
    QStringList extensions;

Q_SIGNALS:
    void saveFile();
    void openFile();
    void openMultiFile();

protected:
    void onDismiss(int code) override;

private:
    bool m_nameChosen = false;
};

class CDlgChooseFolder : public COVDialog
{
    Q_OBJECT
    Q_PROPERTY(QUrl directory READ get_dir WRITE set_dir NOTIFY changed)
public:
    static constexpr const char *kQmlFile = "chooseDirectoryLabs.qml";

    explicit CDlgChooseFolder(QQuickItem *parent = nullptr) : COVDialog(parent) {}

    void init(const std::string &start);
    QUrl get_dir() const;
    void set_dir(const QUrl &url);

    // The folder chosen or proposed last in this run.
    static std::string directory;
    std::function<void(const std::string &)> onFolderChosen;

Q_SIGNALS:
    void changed();

protected:
    void onDismiss(int code) override;
};
