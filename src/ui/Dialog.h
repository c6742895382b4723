#pragma once
// The dialog framework's stand-ins: COVDialog, the progress dialog and the
// folder chooser keep the framework's names and contracts without showing
// anything. Dialogs are plain objects that the code driving them (or a test)
// answers; the progress dialog polls its data as the real one does.
// GUI thread only.
#include "core/OV_HWND.h"

#include <QObject>
#include <QPointF>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class COVDialog : public QObject
{
    Q_OBJECT
public:
    ~COVDialog() override;

    // Creates the dialog at the anchor and runs `init` on it; null (and `init`
    // does not run) when the anchor's item is gone.
    template <class T>
    static T *ShowDialog(QQuickItem *anchor, QPointF origin, const std::function<void(T *)> &init)
    {
        if (!anchor)
            return nullptr;
        T *dialog = new T();
        dialog->m_anchor = anchor;
        dialog->m_origin = origin;
        s_live.push_back(dialog);
        if (init)
            init(dialog);
        dialog->shown();
        return dialog;
    }

    // The dialogs that are open now, oldest first.
    static const std::vector<COVDialog *> &liveDialogs() { return s_live; }
    template <class T>
    static T *findLive()
    {
        for (COVDialog *d : s_live)
            if (T *t = qobject_cast<T *>(d))
                return t;
        return nullptr;
    }

    int dismissCode() const { return m_code; }

public Q_SLOTS:
    // 0 accept, 1 reject, 2 third button, -1 closed by the program.
    void closeDialog(int code);

    // Runs once, after the initialiser.
    virtual void shown() {}

protected:
    COVDialog() = default;
    virtual void onDismiss(int code) {}
    OV_HWND m_anchor;
    QPointF m_origin;

private:
    int m_code = 0;
    bool m_closed = false;
    static std::vector<COVDialog *> s_live;
};

class CProgressDialogData;

// The progress dialog ("qrc:/QT/dlg_progress.qml", "Please wait..."): polls its
// data every 200 ms; when the work has finished it shows the error text in an
// "Error" box (then closes with 1), or closes with -1 when cancelled, else 0.
class CDlg_progress : public COVDialog
{
    Q_OBJECT
public:
    CDlg_progress();
    void setProgressData(CProgressDialogData *data) { m_data = data; }
    void setMessage(const std::string &message) { m_message = message; }
    void setDismissFunction(std::function<void(CProgressDialogData *)> f) { m_dismiss = std::move(f); }

    const std::string &message() const { return m_message; }
    // What the progress bar shows: done / total (0 while the total is unknown).
    double fraction() const { return m_fraction; }

public Q_SLOTS:
    void onCancel();

    void shown() override;

protected:
    void onDismiss(int code) override;

private:
    void poll();
    QTimer m_timer;
    CProgressDialogData *m_data = nullptr;
    std::string m_message;
    double m_fraction = 0;
    std::function<void(CProgressDialogData *)> m_dismiss;
};

// The folder chooser: calls its callback once, with the chosen folder when
// accepted and with the empty text otherwise.
class CDlgChooseFolder : public COVDialog
{
    Q_OBJECT
public:
    void init(const std::string &startFolder);
    void setCallback(std::function<void(const std::string &)> callback) { m_callback = std::move(callback); }
    const std::string &startFolder() const { return m_start; }
    static std::string &rememberedFolder();

    void accept(const std::string &folder);
    void reject();

protected:
    void onDismiss(int code) override;

private:
    std::string m_start;
    std::string m_chosen;
    std::function<void(const std::string &)> m_callback;
};

// Installs the dialogs above as the presenters of the progress and folder
// requests that the lower areas make (CProgressDialogData.h, file_save.h).
void installDialogPresenters();
