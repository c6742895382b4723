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
};

using MessageBoxPresenter = std::function<void(CMessageBoxRequest &)>;
// Installs the presenter of every later box; returns the previous one.
MessageBoxPresenter setMessageBoxPresenter(MessageBoxPresenter presenter);

void MessageBoxOK(OV_HWND anchor, const char *title, const char *text);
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
