#pragma once
// Message boxes: a title, a text, up to three buttons and, for the boxes that
// ask something, an action for the answer. Every function returns at once;
// the answer arrives later. GUI thread only.
//
// The boxes go to the presenter installed with setMessageBoxPresenter (the
// main window's QML message box). Until one is installed a box is written to
// the log ("ov.app") and counts as dismissed without an answer.
#include "core/OV_HWND.h"

#include <functional>
#include <string>
#include <vector>

struct CMessageBoxRequest
{
    OV_HWND anchor;
    std::string title;
    std::string text;
    std::vector<std::string> buttons;
    // Called with the index of the chosen button (0, 1, 2); may be empty.
    std::function<void(int)> answer;
    // The button that Escape chooses; -1: the box's only button, or button 1
    // of a two-button box (a three-button box then ignores Escape).
    int cancelButton = -1;
};

using MessageBoxPresenter = std::function<void(CMessageBoxRequest &)>;
// Installs the presenter of every later box; returns the previous one.
MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter presenter);

// Texts are UTF-8 (null: empty); an empty label hides its button. `callback`
// receives the index of the chosen button; it may be empty.
void MessageBox3(OV_HWND anchor, const char *title, const char *text, std::function<void(int)> callback,
                 const char *button0, const char *button1 = nullptr, const char *button2 = nullptr);

void MessageBoxOK(OV_HWND anchor, const char *title, const char *text);
// Runs `action` when the box is answered, whichever way.
void MessageBoxOK(OV_HWND anchor, const char *title, const char *text, std::function<void()> action);
// "  Yes  " runs `yes`, any other answer `no`.
void MessageBoxYesNo(OV_HWND anchor, const std::string &title, const std::string &text, std::function<void()> yes,
                     std::function<void()> no);
void MessageBoxOK(OV_HWND anchor, const std::string &title, const std::string &text);
// Runs `action` only when "  Yes  " is chosen.
void MessageBoxYes(OV_HWND anchor, const std::string &title, const std::string &text, std::function<void()> action);
// Asks the same; `answered(yes)` runs exactly once: true for "  Yes  ", false
// for " No " and when the box goes without an answer (no presenter, or closed
// by the program).
void MessageBoxYesNo(OV_HWND anchor, const std::string &title, const std::string &text,
                     std::function<void(bool)> answered);
// A box titled "Hint" with the single button " Got it! ".
void MessageBoxHint(OV_HWND anchor, const std::string &text);
