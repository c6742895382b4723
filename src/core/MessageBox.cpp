#include "core/MessageBox.h"

#include <QLoggingCategory>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcMessageBox, "ov.app")

namespace {

MessageBoxPresenter &presenter()
{
    static MessageBoxPresenter current;
    return current;
}

void show(CMessageBoxRequest request)
{
    if (presenter()) {
        presenter()(request);
        return;
    }
    qCInfo(lcMessageBox).noquote() << "message box:" << QString::fromStdString(request.title) << "-"
                                   << QString::fromStdString(request.text);
}

// The answer of a box that asks: given once, and given as "no" when the last
// copy of the box's answer function goes without having been called.
struct OnceAnswer
{
    std::function<void(bool)> answered;
    void give(bool yes)
    {
        if (auto f = std::exchange(answered, nullptr))
            f(yes);
    }
    ~OnceAnswer() { give(false); }
};

} // namespace

MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter next)
{
    return std::exchange(presenter(), std::move(next));
}

void MessageBoxOK(OV_HWND anchor, const char *title, const char *text)
{
    show({anchor, title ? title : "", text ? text : "", {"  OK  "}, {}});
}

void MessageBoxOK(OV_HWND anchor, const std::string &title, const std::string &text)
{
    show({anchor, title, text, {"  OK  "}, {}});
}

void MessageBoxYes(OV_HWND anchor, const std::string &title, const std::string &text, std::function<void()> action)
{
    auto answer = [action = std::move(action)](int button) {
        if (button == 0 && action)
            action();
    };
    show({anchor, title, text, {"  Yes  ", " No "}, answer});
}

void MessageBoxYesNo(OV_HWND anchor, const std::string &title, const std::string &text,
                     std::function<void(bool)> answered)
{
    auto once = std::make_shared<OnceAnswer>();
    once->answered = std::move(answered);
    show({anchor, title, text, {"  Yes  ", " No "}, [once](int button) { once->give(button == 0); }});
}

void MessageBoxHint(OV_HWND anchor, const std::string &text) { show({anchor, "Hint", text, {" Got it! "}, {}}); }
