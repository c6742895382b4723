/*
 * Turns each message box call into a CMessageBoxRequest carrying title, text, button labels and an
 * answer callback. That request goes to the installed presenter, or is only logged when none is
 * installed. The variants differ in their buttons and in how the index of the chosen button is
 * passed on to the caller's callbacks.
 */
#include "core/MessageBox.h"

#include <QLoggingCategory>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcMessageBox, "ov.app")

namespace {

MessageBoxPresenter &messageBoxPresenter()
{
    // A function-local static, empty until setMessageBoxPresenter installs a presenter.
    static MessageBoxPresenter current;
    return current;
}

void show(CMessageBoxRequest request)
{
    if (messageBoxPresenter()) {
        messageBoxPresenter()(request);
        return;
    }
    // Without a presenter the box is only logged, and its callback is never called.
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
        // exchange empties answered before the call, so any later give, including the
        // destructor's, does nothing.
        if (auto f = std::exchange(answered, nullptr))
            f(yes);
    }
    ~OnceAnswer() { give(false); }
};

} // namespace

MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter next)
{
    return std::exchange(messageBoxPresenter(), std::move(next));
}

void MessageBox3(OV_HWND anchor, const char *title, const char *text, std::function<void(int)> callback,
                 const char *button0, const char *button1, const char *button2)
{
    const auto str = [](const char *t) { return std::string(t ? t : ""); };
    std::vector<std::string> buttons{str(button0), str(button1), str(button2)};
    // Trailing empty labels are dropped, but at least one button remains. An empty label between
    // non-empty ones stays, so the index the callback gets matches the argument position; ("OK",
    // "", "") leaves one button.
    while (buttons.size() > 1 && buttons.back().empty())
        buttons.pop_back();
    show({anchor, str(title), str(text), std::move(buttons), std::move(callback)});
}

void MessageBoxOK(OV_HWND anchor, const char *title, const char *text, std::function<void()> action)
{
    // The button index is ignored; any answer runs the action.
    MessageBox3(anchor, title, text, [action = std::move(action)](int) { action(); }, "  OK  ");
}

void MessageBoxYesNo(OV_HWND anchor, const std::string &title, const std::string &text, std::function<void()> yes,
                     std::function<void()> no)
{
    // Button 0 is Yes; any other index runs no.
    auto answer = [yes = std::move(yes), no = std::move(no)](int button) { button == 0 ? yes() : no(); };
    show({anchor, title, text, {"  Yes  ", " No "}, answer});
}

void MessageBoxOK(OV_HWND anchor, const char *title, const char *text)
{
    // A null title or text becomes an empty string, and no callback is attached.
    show({anchor, title ? title : "", text ? text : "", {"  OK  "}, {}});
}

void MessageBoxOK(OV_HWND anchor, const std::string &title, const std::string &text)
{
    show({anchor, title, text, {"  OK  "}, {}});
}

void MessageBoxYes(OV_HWND anchor, const std::string &title, const std::string &text, std::function<void()> action)
{
    auto answer = [action = std::move(action)](int button) {
        // Only Yes runs the action, and only when one was given.
        if (button == 0 && action)
            action();
    };
    show({anchor, title, text, {"  Yes  ", " No "}, answer});
}

void MessageBoxYesNo(OV_HWND anchor, const std::string &title, const std::string &text,
                     std::function<void(bool)> answered)
{
    // Held through a shared pointer, so every copy the presenter makes of the callback answers
    // through one object.
    auto once = std::make_shared<OnceAnswer>();
    once->answered = std::move(answered);
    show({anchor, title, text, {"  Yes  ", " No "}, [once](int button) { once->give(button == 0); }});
}

// A fixed "Hint" title with a single button and no callback.
void MessageBoxHint(OV_HWND anchor, const std::string &text) { show({anchor, "Hint", text, {" Got it! "}, {}}); }
