// The menus of the pages and screens dialog: a page, a screen layout, an
// item, and the layout as a whole.
#include "views/Dlg_pages_list.h"

#include "views/Dlg_ScreenSettings.h"
#include "views/PageTransfer.h"

#include "core/ActionSheetMenu.h"
#include "core/MessageBox.h"
#include "core/Serializable.h"
#include "core/file_utils.h"
#include "core/file_utils_exchange.h"
#include "core/formatMessage.h"
#include "core/utils.h"
#include "overlays/OverlayServices.h"
#include "ui/Dlg_Rename.h"

#include <memory>

namespace {

// Page and layout files are both offered as plain binary data.
constexpr const char *kMime = "application/octet-stream";

void refuse(OV_HWND anchor, const char *what, const std::string &problem)
{
    // For example: Reading the .pstf file failed, followed by the problem after a blank line when
    // one was given.
    MessageBoxOK(anchor, "Error reading file",
                 std::string("Reading the ") + what + " file failed" + (problem.empty() ? "" : ":\n\n" + problem));
}

// An action that runs only while the dialog `self` is there.
template <class F>
std::function<void()> whileOpen(QPointer<CDlg_pages_list> self, F action)
{
    // The QPointer turns null once the dialog is destroyed, so an action chosen after that does
    // nothing.
    return [self, action] {
        if (self)
            action();
    };
}

} // namespace

using namespace pagetransfer;

void CDlg_pages_list::fillPageMenu(CDisplayViewPageSet *S, CDisplayView *P, CMenuTree &menu, OV_HWND anchor)
{
    QPointer<CDlg_pages_list> self(this);
    CDisplayViewArrangementSet *layout = arrangementSet;
    // Whether S and P are still there when an answer comes.
    auto alive = [self, layout, S, P] { return self && holds(*layout, S) && holds(*S, P); };
    const auto &pages = S->pages();

    // Only pages of the current screen layout can be shown from here, and showing one closes the
    // dialog.
    if (S == layout->currentPageSet())
        menu.Add("Show page", whileOpen(self, [this, S, P] {
            S->setPage(P);
            closeDialog(0);
        }), 1);

    menu.Add("Rename page", [alive, self, P, anchor] {
        COVDialog::ShowDialog<CDlg_Rename>(anchor.data(), QPointF(), [&](CDlg_Rename *dlg) {
            dlg->message = QStringLiteral("Give this page a new name");
            dlg->name = QString::fromStdString(P->getPageName());
            // Only an accepted name is stored: cancelling changes nothing.
            dlg->on_result = [dlg, alive, self, P](const std::string &text) {
                // dlg is captured so that the dismissal code can be read when the result arrives.
                if (dlg->dismissCode() != 0 || !alive())
                    return;
                P->name = text;
                // The layout file holds names up to its text limit: a
                // longer one would fail every later save of the layout.
                CSerializable::CutToFit(P->name);
                P->modified = true;
                // Rebuilt later, since this runs inside the rename dialog's callback.
                self->CreatePagesTreeLater();
            };
        });
    });

    // The first page cannot move up and the last page cannot move down.
    if (P != pages.front())
        menu.Add("Move Up", whileOpen(self, [this, S, P] {
            movePage(*S, *P, -1);
            // Actions that run at once rebuild the tree straight away, since whileOpen has already
            // made sure the dialog is there.
            CreatePagesTree();
        }));
    if (P != pages.back())
        menu.Add("Move Down", whileOpen(self, [this, S, P] {
            movePage(*S, *P, +1);
            CreatePagesTree();
        }));

    menu.Add("Save Page As...", [alive, P, anchor] {
        // The suggested name is the page name made safe for a file, plus .dvpage. The callback's
        // result tells whether the write succeeded, and an empty path writes nothing.
        ExportFileAs(anchor, kMime, make_safe_filename(P->getPageName()) + ".dvpage",
                     [alive, P, anchor](const std::string &path) {
                         return !path.empty() && alive() && writePageFile(*P, path, anchor);
                     });
    });

    menu.Add("Add Duplicate Page", whileOpen(self, [this, S, P, anchor] {
        if (!duplicatePage(*S, *P))
            MessageBoxOK(anchor, "Problem", "The page could not be duplicated.");
        // The tree is rebuilt whether or not duplicating succeeded.
        CreatePagesTree();
    }));

    // A screen layout keeps at least one page, so Delete page is offered only when it has two or
    // more.
    if (pages.size() > 1)
        menu.Add("Delete page", [alive, self, S, P, anchor] {
            MessageBoxYesNo(anchor, "Delete Page", "Delete the page \"" + P->getPageName() + "\"?", [alive, self, S, P] {
                // The count is checked again because pages may have been deleted while the
                // question was open. alive makes sure the search still finds P.
                if (!alive() || S->pages().size() < 2)
                    return;
                S->RemovePageAt(std::find(S->pages().begin(), S->pages().end(), P));
                S->modified = true;
                self->CreatePagesTreeLater();
            }, [] {});
        }, 2);
}

void CDlg_pages_list::fillScreenMenu(CDisplayViewPageSet *S, CMenuTree &menu, OV_HWND anchor)
{
    QPointer<CDlg_pages_list> self(this);
    CDisplayViewArrangementSet *layout = arrangementSet;
    auto alive = [self, layout, S] { return self && holds(*layout, S); };

    menu.Add("Edit screen", [self, S, anchor] {
        // When the screen dialog closes, the current page is refitted to its possibly changed size
        // and the tree is rebuilt.
        CDlg_ScreenSettings::show(anchor, S, [self] {
            if (!self)
                return;
            self->refitCurrentPage();
            self->CreatePagesTreeLater();
        });
    });

    menu.Add("Add page to screen:Blank page", whileOpen(self, [this, S, anchor] {
        // AddNewPage returning false means the layout already holds as many pages as it can.
        if (S->AddNewPage())
            S->modified = true;
        else
            MessageBoxOK(anchor, "Problem", "This screen layout holds as many pages as it can.");
        CreatePagesTree();
    }));

    menu.Add("Add page to screen:Import page", [alive, self, S, anchor] {
        ImportFile(anchor, kMime, "dvpage", [alive, self, S, anchor](const std::string &path) {
            if (path.empty() || !alive())
                return false;
            // The new page belongs to the unique_ptr until it is appended, so any refusal frees
            // it.
            auto page = std::make_unique<CDisplayView>(S);
            std::string problem;
            // The page count is checked before the file is read, and a full layout is refused with
            // that reason.
            if (int(S->pages().size()) >= CDisplayView::kMaxPages)
                problem = "this screen layout holds as many pages as it can";
            if (!problem.empty() || !readPageFile(path, *page, problem)) {
                refuse(anchor, ".dvpage", problem);
                return false;
            }
            // Ownership passes to S here.
            CDisplayView *added = page.release();
            S->appendPage(added);
            S->modified = true;
            added->modified = true;
            // The grid question comes after the page is added. The answer checks again that the
            // dialog, the screen and the page are all still there.
            if (added->gridNeedsAdjusting())
                MessageBoxYes(anchor, "Adjust Page Grid",
                              "The page grid does not match the screen size.\n\nDo you want to adjust the grid?",
                              [self, S, added] {
                                  if (!self || !holds(*self->arrangementSet, S) || !holds(*S, added))
                                      return;
                                  added->AdjustCellsForScreen();
                                  self->CreatePagesTreeLater();
                              });
            // The rebuild is queued before the question is answered, and queued again if the grid
            // is adjusted.
            self->CreatePagesTreeLater();
            return true;
        });
    });

    menu.Add("New screen:Empty page", whileOpen(self, [this, anchor] {
        int w = 0, h = 0;
        currentPageWindowSize(w, h);
        // Pixels become hundredths of an inch at the set's pixels per inch, or 96 when that is not
        // positive. A 1920 x 1080 window at 96 gives 2000 x 1125.
        const double dpi = arrangementSet->pixelsPerInch > 0 ? arrangementSet->pixelsPerInch : 96;
        if (!arrangementSet->AddNewArrangement(int(w * 100 / dpi), int(h * 100 / dpi)))
            MessageBoxOK(anchor, "Problem", "There are as many screen layouts as there can be.");
        else
            arrangementSet->getPageSet()->modified = true;
        CreatePagesTree();
    }));

    menu.Add("New screen:Duplicate screen", [alive, self, S, anchor] {
        if (!alive())
            return;
        CDisplayViewArrangementSet &set = *self->arrangementSet;
        CDisplayViewPageSet *copy = duplicateScreen(set, *S);
        // A null copy means duplicating failed.
        if (!copy) {
            MessageBoxOK(anchor, "Problem", "The screen layout could not be duplicated.");
            return;
        }
        int w = 0, h = 0;
        self->currentPageWindowSize(w, h);
        const double dpi = set.pixelsPerInch > 0 ? set.pixelsPerInch : 96;
        // The copy is sized to the current window only when that window has a positive area.
        // Otherwise it keeps the original's size, and no grid question is asked.
        if (int64_t(w) * h > 0) {
            copy->width = int32_t(w * 100 / dpi);
            copy->height = int32_t(h * 100 / dpi);
        }
        if (copy->width != S->width || copy->height != S->height)
            MessageBoxYes(anchor, "Adjust Page Grid",
                          "The page grid does not match the current screen size.\n\nDo you want to adjust the grid?",
                          [self, copy] {
                              if (!self || !holds(*self->arrangementSet, copy))
                                  return;
                              copy->AdjustPagesForScreen();
                              self->CreatePagesTreeLater();
                          });
        self->refitCurrentPage();
        self->CreatePagesTreeLater();
    });

    menu.Add("New screen:Import...", [self, anchor] {
        ImportFile(anchor, kMime, "pstf", [self, anchor](const std::string &path) {
            if (path.empty() || !self)
                return false;
            CDisplayViewArrangementSet read;
            std::string problem;
            // The read set is checked against the total number of screen layouts before anything
            // is added. When no problem text was given, the message tells of the count.
            if (!readLayoutFile(path, read, problem) ||
                read.pageSets().size() + self->arrangementSet->pageSets().size() >
                    size_t(CDisplayViewArrangementSet::kMaxPageSets)) {
                if (problem.empty())
                    problem = "there would be more screen layouts than there can be";
                refuse(anchor, ".pstf", problem);
                return false;
            }
            // Marked modified before the handover so that the new screen layouts are saved.
            for (CDisplayViewPageSet *added : read.pageSets())
                added->modified = true;
            self->arrangementSet->splicePagesets(read.pageSets());
            self->CreatePagesTreeLater();
            return true;
        });
    });

    menu.Add("Save screen as...", [alive, S, anchor] {
        ExportFileAs(anchor, kMime, make_safe_filename(S->getScreenName()) + ".pstf",
                     [alive, S](const std::string &path) { return !path.empty() && alive() && writeScreenFile(*S, path); });
    });

    // The last screen layout cannot be deleted.
    if (arrangementSet->pageSets().size() > 1)
        menu.Add("Delete screen", [alive, self, S, anchor] {
            MessageBoxYesNo(anchor, "Delete Screen Layout",
                            "Delete the screen layout \"" + S->getScreenName() + "\" with all its pages?",
                            [alive, self, S] {
                                // Rechecked when the answer comes, as with deleting a page.
                                if (!alive() || self->arrangementSet->pageSets().size() < 2)
                                    return;
                                self->arrangementSet->RemoveArrangement(S);
                                // The whole set is marked changed, since the removed screen no
                                // longer belongs to it.
                                self->arrangementSet->changed = true;
                                self->CreatePagesTreeLater();
                            }, [] {});
        }, 2);
}

void CDlg_pages_list::fillItemMenu(CDisplayView *P, CDisplayView::CItemSettings *R, CMenuTree &menu, OV_HWND anchor)
{
    QPointer<CDlg_pages_list> self(this);
    // Null when the record has no live item on the page; such an item is offered only the layer,
    // lock and delete actions.
    CDisplayView::CItem *L = P->arrangement().FindItem(R);
    // The item's record may go while the menu is open (a page re-laid).
    auto held = [P, R] {
        const auto &items = P->arrangement().items;
        return std::find(items.begin(), items.end(), R) != items.end();
    };

    if (L) {
        menu.Add("Select item on page", whileOpen(self, [this, P, R] {
            // The live item is looked up again when the action runs.
            if (CDisplayView::CItem *live = P->arrangement().FindItem(R))
                P->selectItem(live);
            closeDialog(0);
        }));
        L->addEditMenus(menu, anchor);
        menu.Add("Change Item", whileOpen(self, [this, P, R, anchor] {
            if (CDisplayView::CItem *live = P->arrangement().FindItem(R)) {
                QPointer<CDlg_pages_list> dialog(this);
                // The data type menu reports back through its own callback, and the tree is
                // rebuilt later only while the dialog still exists.
                P->showDataTypeMenu(live, anchor, [dialog] {
                    if (dialog)
                        dialog->CreatePagesTreeLater();
                });
            }
        }));
    }

    // Layers 1 to 9 are offered.
    for (int layer = 1; layer <= 9; ++layer)
        menu.Add(stringprintf("Change layer:%d", layer), whileOpen(self, [this, P, R, held, layer] {
            if (!held())
                return;
            // A live item moves through the arrangement; a record alone just takes the new number.
            if (CDisplayView::CItem *live = P->arrangement().FindItem(R))
                P->arrangement().AdjustLayer(*live, layer);
            else
                R->layer = layer;
            P->modified = true;
            CreatePagesTreeLater();
        }), R->layer == layer ? 5 : 0);

    // The label is fixed when the menu is built, but the action toggles whatever the lock is at
    // that moment. The tree is not rebuilt because it shows no lock state.
    menu.Add(R->locked ? "Unlock" : "Lock", [P, R, held] {
        if (!held())
            return;
        R->locked = !R->locked;
        P->modified = true;
    });

    menu.Add("Delete item", whileOpen(self, [this, P, R, held] {
        if (!held())
            return;
        // Rebuilt at once so that the deleted record's node goes away.
        P->arrangement().RemoveItem(R);
        P->modified = true;
        CreatePagesTree();
    }), 2);
}

void CDlg_pages_list::replaceLayout(const std::function<void(int, int)> &replace)
{
    int w = 0, h = 0;
    // The replacement fits its layout to the size of the dialog's window.
    dialogWindowSize(w, h);
    arrangementSet->getCurrentPageSignature();
    replace(w, h);
    // showCurrentPage lets the caller show the new current page straight away.
    if (showCurrentPage)
        showCurrentPage();
    CreatePagesTreeLater();
}

void CDlg_pages_list::fillLayoutMenu(CMenuTree &menu, OV_HWND anchor)
{
    QPointer<CDlg_pages_list> self(this);

    menu.Add("Save Layout as...", [self, anchor] {
        ExportFileAs(anchor, kMime, "layout.pstf", [self](const std::string &path) {
            // Writes the whole arrangement set to the chosen path.
            return !path.empty() && self && self->arrangementSet->WriteFileWithMagic(path);
        });
    });

    menu.Add("Load Layout...", [self, anchor] {
        ImportFile(anchor, kMime, "pstf", [self, anchor](const std::string &path) {
            if (path.empty() || !self)
                return false;
            // Read and checked before anything is replaced.
            auto read = std::make_shared<CDisplayViewArrangementSet>();
            std::string problem;
            if (!readLayoutFile(path, *read, problem)) {
                refuse(anchor, ".pstf", problem);
                return false;
            }
            MessageBoxYesNo(anchor, "Load Layout",
                            "Replace all your screen layouts and pages with the layout of this file?", [self, read] {
                                if (!self)
                                    return;
                                self->replaceLayout([self, read](int w, int h) {
                                    CDisplayViewArrangementSet &set = *self->arrangementSet;
                                    if (CDisplayViewPageSet *current = set.currentPageSet())
                                        if (CDisplayView *page = current->getCurrentPageIfAny())
                                            page->DetachFromWindow();
                                    set.clear();
                                    set.splicePagesets(read->pageSets());
                                    const double dpi = set.pixelsPerInch > 0 ? set.pixelsPerInch : 96;
                                    // The screen layout that best fits the window is chosen only
                                    // when the window has a positive area.
                                    if (int64_t(w) * h > 0)
                                        set.setBestPagesetForWindowSize(int(w * 100 / dpi), int(h * 100 / dpi));
                                    set.changed = true;
                                    // Marked changed and saved at once, so the loaded layout goes
                                    // to disk straight away.
                                    set.save_layout_if_changed();
                                });
                            }, [] {});
            // Returns true once the file has been read; replacing the layout waits for Yes.
            return true;
        });
    });

    // Reverting asks no question, unlike loading a file or restoring the default.
    menu.Add("Revert to Saved Layout", [self] {
        if (self)
            self->replaceLayout([self](int w, int h) { self->arrangementSet->revertToSavedLayout(w, h); });
    });

    menu.Add("Restore Default Layout", [self, anchor] {
        MessageBoxYesNo(anchor, "Restore Default Layout",
                        "Replace all your screen layouts and pages with the default layout?", [self] {
                            if (self)
                                self->replaceLayout(
                                    [self](int w, int h) { self->arrangementSet->restoreDefaultLayout(w, h); });
                        }, [] {});
    });
}
